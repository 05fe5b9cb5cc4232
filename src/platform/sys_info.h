#pragma once
// The system description written at the head of the diagnostics log, and the performance counter.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct sys_info_struct {
	std::string os_name;      // "Linux"
	int major = 0, minor = 0; // kernel release
	std::string build;        // the rest of the release text
	std::string platform;     // the machine, e.g. x86_64
	std::string version;      // the kernel's version text
	int processor_type = 0;   // 8664 for x86_64, 586 for 32-bit x86, 43620 for 64-bit ARM
	uint64_t physical_memory = 0;
	struct cpu_struct {
		std::string name;
		int mhz = 0;
	};
	std::vector<cpu_struct> cpus;
};

sys_info_struct sys_describe_system();

// Microseconds of the performance counter since an arbitrary origin.
uint64_t sys_microseconds();

// The local time of `t` (seconds since 1970).
std::tm sys_local_time(int64_t t);
// True when `name` matches the shell pattern `pattern` (`*`, `?`, `[...]`; `*` also matches '/').
bool sys_name_matches(const std::string& pattern, const std::string& name);
// The system's words for an error number ("No such file or directory"); empty for an unknown number.
std::string sys_error_text(int err);
// The name the program was started by, without its folder, for its messages ("velmora-updater").
const char* sys_program_name();
// This process's number, and whether process `pid` has ended (false while it runs or cannot be told).
int sys_process_id();
bool sys_process_is_gone(int pid);
