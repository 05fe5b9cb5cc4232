/*
 * Describes the machine and this process: kernel name, release and hardware from uname, memory
 * from sysinfo, processors from /proc/cpuinfo. It also gives a clock, process checks, error text,
 * local time and file-name matching.
 */
#include "platform/sys_info.h"

#include <fnmatch.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <SDL2/SDL_timer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

static int processor_type_of(const std::string& machine)
{
	if (machine == "x86_64") return 8664;
	// This test matches any four-letter name with i first and 86 last, such as i686. Names that
	// match none of the three tests give 0.
	if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return 586;
	if (machine == "aarch64") return 43620;
	return 0;
}

// One entry per processor from /proc/cpuinfo: its model name and clock.
static void read_cpus(sys_info_struct& info)
{
	std::ifstream in("/proc/cpuinfo");
	std::string line;
	while (std::getline(in, line)) {
		size_t colon = line.find(':');
		if (colon == std::string::npos) continue;
		// The key loses the blanks and tabs before the colon, and the value starts two characters
		// past it: "model name\t: Foo" gives "model name" and "Foo". Lines before the first
		// processor line are ignored. atoi keeps whole megahertz, 2400 from "2400.000".
		std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
		std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
		if (key == "processor") info.cpus.emplace_back();
		else if (key == "model name" && !info.cpus.empty()) info.cpus.back().name = value;
		else if (key == "cpu MHz" && !info.cpus.empty()) info.cpus.back().mhz = atoi(value.c_str());
	}
	long online = sysconf(_SC_NPROCESSORS_ONLN);
	// When no processor line was found, one unnamed entry per online processor is made instead.
	if (info.cpus.empty() && online > 0) info.cpus.resize(online);
}

sys_info_struct sys_describe_system()
{
	sys_info_struct info;
	struct utsname u;
	if (uname(&u) == 0) {
		info.os_name = u.sysname;
		int used = 0;
		// %n records how much of the release the two numbers used: "6.5.0-14-generic" gives 6, 5
		// and build "0-14-generic" once the leading dot goes. If the scan fails, used stays 0 and
		// build is the whole release.
		sscanf(u.release, "%d.%d%n", &info.major, &info.minor, &used);
		info.build = u.release + used;
		if (!info.build.empty() && info.build[0] == '.') info.build.erase(0, 1);
		info.platform = u.machine;
		info.version = u.version;
		info.processor_type = processor_type_of(u.machine);
	}
	struct sysinfo si;
	if (sysinfo(&si) == 0) info.physical_memory = uint64_t(si.totalram) * si.mem_unit;
	read_cpus(info);
	return info;
}

uint64_t sys_microseconds()
{
	double count = double(SDL_GetPerformanceCounter());
	double freq = double(SDL_GetPerformanceFrequency());
	return uint64_t(count / freq * 1000000.0);
}

int sys_process_id() { return int(getpid()); }

// Signal 0 only tests existence. A failure with another errno, such as EPERM for another user's
// process, means it still exists.
bool sys_process_is_gone(int pid) { return kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

const char* sys_program_name() { return program_invocation_short_name; }

std::string sys_error_text(int err)
{
	const char* text = strerrordesc_np(err);
	return text ? text : "";
}

std::tm sys_local_time(int64_t t)
{
	time_t when = time_t(t);
	std::tm local{};
	localtime_r(&when, &local);
	return local;
}

bool sys_name_matches(const std::string& pattern, const std::string& name) { return fnmatch(pattern.c_str(), name.c_str(), 0) == 0; }
