#pragma once
// What the system says about memory, for the memory report: the machine, this process, its address
// space region by region, and the allocator. The labels are the report's own; each figure says what it
// holds on this system.
#include <cstdint>
#include <string>
#include <vector>

struct sys_figure_struct {
	const char* label;
	uint64_t value;
	bool is_size;        // bytes, else a count or a share in percent (is_percent)
	const char* meaning;
	bool is_percent = false;
};

// The machine's memory and this process's address space: the Load, physical, page-file and virtual
// figures.
std::vector<sys_figure_struct> sys_machine_memory();
// This process: page faults, working set, pools, page-file use. Empty when the system cannot say.
std::vector<sys_figure_struct> sys_process_memory();
// The allocator's heaps.
std::vector<sys_figure_struct> sys_allocator_memory();

// One run of addresses of this process.
struct sys_region_struct {
	uintptr_t start = 0, end = 0, base = 0; // base: where the mapping of the same file or allocation begins
	char prot[4] = "---";                   // read, write, execute
	bool reserved = false;                  // addresses held without access
	const char* type = "private";           // "image" (code), "mapped" (other files), "private"
	std::string name;
};
// Every mapped region in address order.
std::vector<sys_region_struct> sys_memory_regions();
// The end of the addresses this process can use.
uint64_t sys_address_space_size(const std::vector<sys_region_struct>& regions);
