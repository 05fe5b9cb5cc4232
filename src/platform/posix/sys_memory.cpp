/*
 * Reports memory figures for the machine, this process and its allocator, from sysinfo, getrusage,
 * mallinfo2 and /proc/self. sys_memory_regions parses and labels every mapping.
 * sys_address_space_size and mapped_size turn that list into the virtual-memory figures of
 * sys_machine_memory.
 */
#include "platform/sys_memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <map>
#include <set>

namespace {

// Fields of /proc/self/status given in kB, in bytes; empty when the file cannot be read.
std::map<std::string, uint64_t> read_status()
{
	std::map<std::string, uint64_t> fields;
	FILE* status = fopen("/proc/self/status", "r");
	if (!status) return fields;
	char line[256], name[64];
	uint64_t kb = 0;
	while (fgets(line, sizeof(line), status))
		if (sscanf(line, "%63[^:]: %" SCNu64 " kB", name, &kb) == 2) fields[name] = kb * 1024;
	fclose(status);
	return fields;
}

bool is_private(const std::string& name)
{
	// Unnamed mappings, the heap, stacks and "[anon" names are private. Other bracketed names such
	// as [vdso] are treated like files.
	return name.empty() || name == "[heap]" || name.starts_with("[stack") || name.starts_with("[anon");
}

uint64_t mapped_size(const std::vector<sys_region_struct>& regions, uint64_t below)
{
	uint64_t total = 0;
	for (const sys_region_struct& r : regions)
		if (r.end <= below) total += r.end - r.start;
	return total;
}

} // namespace

// Every mapping as /proc/self/maps lists it. A file or kernel object with code mapped from it is a loaded
// image, other named mappings are data; the base of a file's mappings is its lowest one.
std::vector<sys_region_struct> sys_memory_regions()
{
	std::vector<sys_region_struct> regions;
	FILE* maps = fopen("/proc/self/maps", "r");
	if (!maps) return regions;
	char line[PATH_MAX + 128], prot[5];
	while (fgets(line, sizeof(line), maps)) {
		sys_region_struct r;
		int name_at = 0;
		// %n records where the name starts, after the skipped offset, device and inode. It adds
		// nothing to the count, so three conversions mean a usable line; an unnamed mapping leaves
		// an empty name.
		if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s %*s %*s %*s %n", &r.start, &r.end, prot, &name_at) < 3)
			continue;
		std::copy(prot, prot + 3, r.prot);
		// reserved marks mappings with no read, write or execute access.
		r.reserved = std::string(r.prot) == "---";
		r.name = line + name_at;
		while (!r.name.empty() && r.name.back() == '\n') r.name.pop_back();
		regions.push_back(r);
	}
	fclose(maps);
	std::set<std::string> with_code;
	std::map<std::string, uintptr_t> file_base;
	// A name with any executable mapping becomes an image, and each name's first mapping read
	// gives its base. A library with an r-x segment has all its mappings typed "image" with that
	// shared base; a data file mapped without execute is "mapped".
	for (const sys_region_struct& r : regions) {
		if (r.prot[2] == 'x' && !is_private(r.name)) with_code.insert(r.name);
		if (!is_private(r.name)) file_base.emplace(r.name, r.start);
	}
	for (sys_region_struct& r : regions) {
		bool priv = is_private(r.name);
		r.type = priv ? "private" : with_code.count(r.name) ? "image" : "mapped";
		r.base = priv ? r.start : file_base[r.name];
	}
	return regions;
}

// The address-space limit when one is set, else the power of two above the highest user mapping (the
// kernel's own [vsyscall] page lies beyond it).
uint64_t sys_address_space_size(const std::vector<sys_region_struct>& regions)
{
	rlimit limit;
	if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return limit.rlim_cur;
	uint64_t top = 0;
	for (const sys_region_struct& r : regions)
		if (r.start < (uint64_t(1) << 63)) top = std::max<uint64_t>(top, r.end);
	return std::bit_ceil(top);
}

std::vector<sys_figure_struct> sys_machine_memory()
{
	struct sysinfo sys = {};
	sysinfo(&sys);
	// A zero mem_unit is read as 1. If sysinfo fails, the zeroed struct gives zeros, and the total
	// check keeps the load from dividing by zero.
	uint64_t unit = sys.mem_unit ? sys.mem_unit : 1;
	uint64_t total = sys.totalram * unit, avail = (sys.freeram + sys.bufferram) * unit;
	std::vector<sys_region_struct> regions = sys_memory_regions();
	uint64_t space = sys_address_space_size(regions);
	// With 16 GiB total and 4 GiB available, the load is 12 * 100 / 16 = 75. Available counts free
	// and buffer memory only. Available virtual memory is the space minus what is mapped below its
	// end.
	return {
		{"Load:", total ? (total - avail) * 100 / total : 0, false, "Share of the physical memory in use by all programs.", true},
		{"Total Physical Memory:", total, true, "Physical memory of the machine."},
		{"Avail Physical Memory:", avail, true, "Physical memory free or holding only buffers."},
		{"Total Pagefile Memory:", sys.totalswap * unit, true, "Swap space of the system."},
		{"Avail Pagefile Memory:", sys.freeswap * unit, true, "Swap space not in use."},
		{"Total Virtual Memory:", space, true, "Address space this process can use."},
		{"Avail Virtual Memory:", space - mapped_size(regions, space), true, "Part of that address space with nothing mapped in it."},
	};
}

std::vector<sys_figure_struct> sys_process_memory()
{
	std::map<std::string, uint64_t> status = read_status();
	// With no status file there are no figures. Otherwise a key missing from it reads as 0 through
	// operator[].
	if (status.empty()) return {};
	rusage usage = {};
	// Page faults are the minor and major counts added together.
	getrusage(RUSAGE_SELF, &usage);
	return {
		{"Page faults:", uint64_t(usage.ru_minflt + usage.ru_majflt), false, "Pages this process had to have mapped in, from memory or from disk."},
		{"Peak working set size:", status["VmHWM"], true, "Most memory this process has had in RAM."},
		{"Curr working set size:", status["VmRSS"], true, "Memory this process has in RAM now."},
		{"Peak Paged-Pool Usage:", status["VmPTE"], true, "Kernel page tables of this process; the system keeps no peak, so this is the current size."},
		{"Curr Paged-Pool Usage:", status["VmPTE"], true, "Kernel page tables of this process."},
		{"Peak Non-Paged-Pool Usage:", status["VmLck"], true, "Memory locked in RAM; the system keeps no peak, so this is the current size."},
		{"Curr Non-Paged-Pool Usage:", status["VmLck"], true, "Memory locked in RAM."},
		{"Peak Pagefile Usage:", status["VmPeak"], true, "Largest virtual size this process has had."},
		{"Curr Pagefile Usage:", status["VmSize"], true, "Virtual size of this process now."},
	};
}

std::vector<sys_figure_struct> sys_allocator_memory()
{
	struct mallinfo2 info = mallinfo2();
	// Total Used adds heap blocks in use to the large blocks mapped one by one.
	return {
		{"Arena:", info.arena, true, "Memory the allocator took from the system for its heaps."},
		{"Free Chunks:", info.ordblks, false, "Free blocks waiting to be reused."},
		{"Mapped Space:", info.hblkhd, true, "Large blocks mapped from the system one by one."},
		{"Max Alloc Space:", info.usmblks, true, "Highest total ever allocated; glibc leaves it at 0."},
		{"Total Alloc Space:", info.uordblks, true, "Memory in blocks in use in the heaps."},
		{"Total Free Space:", info.fordblks, true, "Memory in free blocks in the heaps."},
		{"Total Used Space:", info.uordblks + info.hblkhd, true, "Memory in blocks in use, mapped ones included."},
		{"Releasable Space:", info.keepcost, true, "Free memory at the top of the heap that could be returned."},
	};
}
