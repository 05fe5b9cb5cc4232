/*
 * Builds a memory report from the platform layer's figures and region list. It writes machine and
 * process figures, a walk of the address space with its free gaps and totals, and the allocator's
 * figures to MemoryLog.txt beside the diagnostics log, or to standard output when the file can't
 * be opened. UTL_valid_memory walks the same region list to check that a byte range is mapped with
 * the wanted access. The global new and delete operators are defined over malloc and free.
 */
#include "runtime/memory_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/sys_memory.h"
#include "runtime/diag_log.h"

namespace {

// Above 1.4 MiB in MiB, above 1.4 KiB in KiB, else in bytes.
uint64_t size_in_units(uint64_t bytes, char& unit)
{
	// The thresholds are compared as doubles, and the units are truncated by shifting. 1,600,000
	// bytes is above 1,468,006.4, and 1,600,000 >> 20 gives 1M. 2,000 bytes gives 1K.
	if (bytes > 1.4 * 1024 * 1024) {
		unit = 'M';
		return bytes >> 20;
	}
	if (bytes > 1.4 * 1024) {
		unit = 'K';
		return bytes >> 10;
	}
	unit = 'B';
	return bytes;
}

void figure(FILE* out, const char* label, const std::string& value, const char* meaning)
{
	// The label is left-aligned in 27 columns and the value right-aligned in 10.
	fprintf(out, "    %-27s %10s   %s\n", label, value.c_str(), meaning);
}

void figures(FILE* out, const std::vector<sys_figure_struct>& list)
{
	// Sizes are shown with a unit; other values are shown as whole numbers, with '%' appended for
	// percentages.
	for (const sys_figure_struct& f : list)
		figure(out, f.label, f.is_size ? mem_size_str(f.value) : std::to_string(f.value) + (f.is_percent ? "%" : ""), f.meaning);
}

void system_section(FILE* out, const std::vector<sys_region_struct>& regions)
{
	fprintf(out, "Windows Virtual Memory Info:\n");
	figures(out, sys_machine_memory());
	// 2 << 30 is 2 GiB.
	fprintf(out, sys_address_space_size(regions) > (uint64_t(2) << 30) ? "    This process has more than 2 GB of address space.\n"
	                                                                   : "    This process has at most 2 GB of address space.\n");
}

void process_section(FILE* out)
{
	std::vector<sys_figure_struct> list = sys_process_memory();
	// An empty list is taken to mean the system gives no per-process figures.
	if (list.empty()) fprintf(out, "    This operating system is too old to list per-process information.\n");
	figures(out, list);
}

struct totals_struct {
	uint64_t free = 0, committed = 0, reserved = 0, images = 0, mapped = 0, priv = 0, largest_free = 0;
};

void region_row(FILE* out, uintptr_t start, uintptr_t base, uint64_t size, const char* prot, const char* state,
                const char* type, const std::string& name)
{
	char unit = 0;
	long long len = static_cast<long long>(size_in_units(size, unit));
	// The space flag in "% 5lld" puts a blank where a sign would go.
	fprintf(out, "        0x%08" PRIxPTR " 0x%08" PRIxPTR " % 5lld%c    (%3s %7s %7s) %s\n", start, base, len,
	        unit, prot, state, type, name.c_str());
}

void free_row(FILE* out, uintptr_t start, uintptr_t end, totals_struct& totals)
{
	region_row(out, start, 0, end - start, "---", "free", "unknown", "");
	totals.free += end - start;
	totals.largest_free = std::max<uint64_t>(totals.largest_free, end - start);
}

// Every region, and the free gaps between them up to the end of the user address space.
void address_space_section(FILE* out, const std::vector<sys_region_struct>& regions)
{
	fprintf(out, "    I will now print the contents of virtual memory.\n");
	fprintf(out, "        ptr        base_ptr     len      prot   state  type\n");
	uint64_t space = sys_address_space_size(regions);
	totals_struct totals;
	uintptr_t cursor = 0;
	for (const sys_region_struct& r : regions) {
		// Gaps are read in list order, so regions are taken to be sorted by start address. A gap
		// is cut off at the end of the user space.
		if (r.start > cursor && cursor < space) free_row(out, cursor, std::min<uint64_t>(r.start, space), totals);
		uint64_t size = r.end - r.start;
		// The first letter of the type sorts the size into images ('i'), mapped ('m') or private
		// (anything else). Separately, reserved or committed is counted.
		region_row(out, r.start, r.base, size, r.prot, r.reserved ? "reserve" : "commit", r.type, r.name);
		(r.reserved ? totals.reserved : totals.committed) += size;
		(r.type[0] == 'i' ? totals.images : r.type[0] == 'm' ? totals.mapped : totals.priv) += size;
		// cursor keeps the highest end seen, so an overlapping or nested region adds no gap.
		cursor = std::max<uintptr_t>(cursor, r.end);
	}
	// The gap after the last region, up to the end of the user space.
	if (cursor < space) free_row(out, cursor, space, totals);
	figure(out, "Total Free", mem_size_str(totals.free), "Addresses with nothing mapped.");
	figure(out, "Total Commited", mem_size_str(totals.committed), "Mapped memory that may be used.");
	figure(out, "Total Reserved", mem_size_str(totals.reserved), "Addresses held without access, such as guard areas.");
	figure(out, "Total Images", mem_size_str(totals.images), "The program and its libraries.");
	figure(out, "Total Mapped", mem_size_str(totals.mapped), "Other files and devices mapped into memory.");
	figure(out, "Total Private", mem_size_str(totals.priv), "Heap, stacks and other anonymous memory.");
	figure(out, "Largest Free", mem_size_str(totals.largest_free), "The largest run of free addresses.");
}

void allocator_section(FILE* out)
{
	fprintf(out, "NED-MALLOC INFO:\n");
	figures(out, sys_allocator_memory());
}

} // namespace

std::string mem_size_str(uint64_t bytes)
{
	char unit = 0;
	uint64_t n = size_in_units(bytes, unit);
	return std::to_string(n) + unit;
}

int UTL_valid_memory(const void* address, size_t length, int read, int write)
{
	// A zero length is checked as one byte. end < at catches a range that wraps past the top of
	// the address space.
	uintptr_t at = reinterpret_cast<uintptr_t>(address), end = at + std::max<size_t>(length, 1);
	if (end < at) return 0;
	// Walks the sorted regions from at. A region ending at or below at is skipped. A region
	// starting past at means a hole, and any region lacking the wanted access fails the check.
	// Otherwise at moves to the region's end. For 0x1000 of length 0x2000 over [0, 0x2000) "rw"
	// and [0x2000, 0x4000) "r", a read check reaches 0x4000 and gives 1, while a write check fails
	// on the second region.
	for (const sys_region_struct& r : sys_memory_regions()) {
		if (r.end <= at) continue;
		if (r.start > at || (read && r.prot[0] != 'r') || (write && r.prot[1] != 'w')) return 0;
		at = r.end;
		if (at >= end) return 1;
	}
	// The list ran out before the end of the range.
	return 0;
}

void dump_mem_stats(const std::string& message)
{
	diag_log << "OK check MemoryLog.txt! I just sent him a dump from " << message << "\n";
	// The first report to open the file truncates it, and later ones append. While opening fails,
	// output goes to standard output, and the next call tries truncating again.
	static bool replaced = false;
	FILE* file = fopen((diag_log_folder() + "MemoryLog.txt").c_str(), replaced ? "a" : "w");
	if (file) replaced = true;
	FILE* out = file ? file : stdout;
	std::vector<sys_region_struct> regions = sys_memory_regions();
	system_section(out, regions);
	process_section(out);
	address_space_section(out, regions);
	allocator_section(out);
	fprintf(out, "\n");
	if (file)
		fclose(file);
	else
		fflush(stdout);
}

// The allocation operators of the whole program, over the C library's allocator.
void* operator new(std::size_t size)
{
	for (;;) {
		// A zero-size request takes one byte, so each call returns a distinct block. The new
		// handler is called until malloc succeeds; with no handler, bad_alloc is thrown.
		if (void* block = std::malloc(size ? size : 1)) return block;
		std::new_handler handler = std::get_new_handler();
		if (!handler) throw std::bad_alloc();
		handler();
	}
}

// Every array and sized form forwards to the scalar form, so each block from malloc goes back
// through the one free.
void* operator new[](std::size_t size) { return ::operator new(size); }

// Kept out of line: inlined into this file's own containers, the compiler would take the free() for a
// mismatch with their new.
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }

void operator delete[](void* block) noexcept { ::operator delete(block); }

void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
