/*
 * Reports memory as the system sees it: the process's address-space map region by region, and
 * lists of labelled figures for the machine, for this process and for the C library's heap. Each
 * list is built from one system query and returned by value.
 */
#include "platform/sys_memory.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <malloc.h>

#include "platform/win32/sys_wide.h"

std::vector<sys_region_struct> sys_memory_regions()
{
	std::vector<sys_region_struct> regions;
	MEMORY_BASIC_INFORMATION m;
	// Walks from address 0 one region at a time; VirtualQuery fails past the top of the address
	// space, which ends the walk.
	for (uintptr_t at = 0; VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m;) {
		uintptr_t next = uintptr_t(m.BaseAddress) + m.RegionSize;
		if (m.State != MEM_FREE) {
			sys_region_struct r;
			r.start = uintptr_t(m.BaseAddress);
			r.end = next;
			r.base = uintptr_t(m.AllocationBase);
			// The low byte holds the base protection; modifiers such as PAGE_GUARD lie above it
			// and are dropped.
			DWORD p = m.Protect & 0xff;
			bool exec = p & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
			bool write = p & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
			// Any page that can be written or executed also counts as readable.
			bool read = write || exec || (p & PAGE_READONLY);
			r.prot[0] = read ? 'r' : '-';
			r.prot[1] = write ? 'w' : '-';
			r.prot[2] = exec ? 'x' : '-';
			r.reserved = m.State == MEM_RESERVE;
			r.type = m.Type == MEM_IMAGE ? "image" : m.Type == MEM_MAPPED ? "mapped" : "private";
			// Private memory has no file behind it. Image and mapped regions get the file's name
			// as the system reports it, or "" when that call fails and returns 0.
			if (m.Type != MEM_PRIVATE) {
				wchar_t name[MAX_PATH];
				DWORD n = GetMappedFileNameW(GetCurrentProcess(), m.BaseAddress, name, MAX_PATH);
				r.name = utf8_of(std::wstring(name, n));
			}
			regions.push_back(r);
		}
		// Stops if the next address wrapped past the top instead of moving forward.
		if (next <= at) break;
		at = next;
	}
	return regions;
}

// The size comes only from the highest application address plus one; for example, a maximum of
// 0x7FFEFFFF gives 0x7FFF0000.
uint64_t sys_address_space_size(const std::vector<sys_region_struct>&)
{
	SYSTEM_INFO si;
	GetSystemInfo(&si);
	return uint64_t(uintptr_t(si.lpMaximumApplicationAddress)) + 1;
}

std::vector<sys_figure_struct> sys_machine_memory()
{
	MEMORYSTATUSEX m = {};
	m.dwLength = sizeof m;
	// A failure here is not checked: every figure but the length then stays zero.
	GlobalMemoryStatusEx(&m);
	// Load is a percentage; the other figures are byte counts.
	return {
		{"Load:", m.dwMemoryLoad, false, "Share of the physical memory in use by all programs.", true},
		{"Total Physical Memory:", m.ullTotalPhys, true, "Physical memory of the machine."},
		{"Avail Physical Memory:", m.ullAvailPhys, true, "Physical memory free for programs."},
		{"Total Pagefile Memory:", m.ullTotalPageFile, true, "The commit limit: memory plus page files."},
		{"Avail Pagefile Memory:", m.ullAvailPageFile, true, "What of the commit limit is not committed."},
		{"Total Virtual Memory:", m.ullTotalVirtual, true, "Address space this process can use."},
		{"Avail Virtual Memory:", m.ullAvailVirtual, true, "Part of that address space with nothing reserved or committed."},
	};
}

std::vector<sys_figure_struct> sys_process_memory()
{
	PROCESS_MEMORY_COUNTERS c = {};
	// If the counters cannot be read, the list is empty.
	if (!GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c)) return {};
	return {
		{"Page faults:", c.PageFaultCount, false, "Pages this process had to have mapped in, from memory or from disk."},
		{"Peak working set size:", c.PeakWorkingSetSize, true, "Most memory this process has had in RAM."},
		{"Curr working set size:", c.WorkingSetSize, true, "Memory this process has in RAM now."},
		{"Peak Paged-Pool Usage:", c.QuotaPeakPagedPoolUsage, true, "Most paged kernel memory charged to this process."},
		{"Curr Paged-Pool Usage:", c.QuotaPagedPoolUsage, true, "Paged kernel memory charged to this process."},
		{"Peak Non-Paged-Pool Usage:", c.QuotaPeakNonPagedPoolUsage, true, "Most non-paged kernel memory charged to it."},
		{"Curr Non-Paged-Pool Usage:", c.QuotaNonPagedPoolUsage, true, "Non-paged kernel memory charged to it."},
		{"Peak Pagefile Usage:", c.PeakPagefileUsage, true, "Most memory this process has had committed."},
		{"Curr Pagefile Usage:", c.PagefileUsage, true, "Memory this process has committed now."},
	};
}

// The C library's heap, walked block by block.
std::vector<sys_figure_struct> sys_allocator_memory()
{
	uint64_t used = 0, free_bytes = 0, free_blocks = 0, largest_free = 0;
	_HEAPINFO entry = {};
	// The zeroed entry starts the walk at the heap's beginning. The walk ends on anything but
	// _HEAPOK: the end of the heap or a damaged heap.
	while (_heapwalk(&entry) == _HEAPOK) {
		if (entry._useflag == _USEDENTRY) {
			used += entry._size;
		} else {
			free_bytes += entry._size;
			++free_blocks;
			// The largest free block is what the list below reports as releasable space.
			largest_free = std::max<uint64_t>(largest_free, entry._size);
		}
	}
	// Arena is every walked block, used or free. For example, 600 bytes in use plus 400 free gives
	// 1000.
	return {
		{"Arena:", used + free_bytes, true, "Memory the allocator took from the system for its heap."},
		{"Free Chunks:", free_blocks, false, "Free blocks waiting to be reused."},
		{"Total Alloc Space:", used, true, "Memory in blocks in use."},
		{"Total Free Space:", free_bytes, true, "Memory in free blocks."},
		{"Releasable Space:", largest_free, true, "The largest free block."},
	};
}
