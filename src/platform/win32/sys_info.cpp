/*
 * Describes the running Windows system: its kernel version, its processor architecture, its memory
 * and each processor's name and speed as the registry lists them. It also holds small process,
 * time and text helpers that the portable code calls.
 */
#include "platform/sys_info.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>

#include "platform/win32/sys_wide.h"

// The version as the kernel gives it: GetVersionEx answers what the program's manifest claims.
static void read_version(sys_info_struct& info)
{
	typedef LONG(WINAPI * get_version_func)(OSVERSIONINFOW*);
	OSVERSIONINFOW v = {};
	v.dwOSVersionInfoSize = sizeof v;
	HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	auto get_version = ntdll ? reinterpret_cast<get_version_func>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
	// RtlGetVersion returns zero on success; when it is missing or fails, the version fields keep
	// their defaults.
	if (!get_version || get_version(&v) != 0) return;
	info.major = int(v.dwMajorVersion);
	info.minor = int(v.dwMinorVersion);
	info.build = std::to_string(v.dwBuildNumber);
	// szCSDVersion is the service-pack text and may be empty.
	info.version = utf8_of(v.szCSDVersion);
}

static std::string registry_text(HKEY key, const wchar_t* name)
{
	wchar_t buf[256];
	DWORD size = sizeof buf;
	// size goes in as the buffer's bytes and comes back as the bytes written; a value longer than
	// the buffer fails and gives "".
	if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return "";
	// The stored value need not end in a terminator, so its length is capped at the bytes
	// returned.
	return utf8_of(std::wstring(buf, wcsnlen(buf, size / sizeof(wchar_t))));
}

// The processors' names and speeds, as the registry describes them.
static void read_cpus(sys_info_struct& info)
{
	// Processor keys are numbered from 0, and the first number with no key ends the list.
	for (int n = 0;; ++n) {
		std::wstring path = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_wstring(n);
		HKEY key;
		if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) break;
		sys_info_struct::cpu_struct cpu;
		cpu.name = registry_text(key, L"ProcessorNameString");
		DWORD mhz = 0, size = sizeof mhz;
		// When the speed value is absent, cpu.mhz keeps its default.
		if (RegQueryValueExW(key, L"~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&mhz), &size) == ERROR_SUCCESS) cpu.mhz = int(mhz);
		RegCloseKey(key);
		info.cpus.push_back(cpu);
	}
}

sys_info_struct sys_describe_system()
{
	sys_info_struct info;
	info.os_name = "Windows";
	read_version(info);
	SYSTEM_INFO si;
	// GetNativeSystemInfo reports the machine's own architecture even when this process runs
	// emulated; anything but AMD64 or ARM64 is counted as x86.
	GetNativeSystemInfo(&si);
	bool x64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
	bool arm64 = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
	info.platform = x64 ? "x86_64" : arm64 ? "arm64" : "x86";
	info.processor_type = x64 ? 8664 : arm64 ? 43620 : 586;
	MEMORYSTATUSEX memory = {};
	memory.dwLength = sizeof memory;
	if (GlobalMemoryStatusEx(&memory)) info.physical_memory = memory.ullTotalPhys;
	read_cpus(info);
	return info;
}

uint64_t sys_microseconds()
{
	LARGE_INTEGER count, freq;
	QueryPerformanceCounter(&count);
	QueryPerformanceFrequency(&freq);
	// Ticks are divided by ticks per second and then scaled to microseconds, all in double.
	return uint64_t(double(count.QuadPart) / double(freq.QuadPart) * 1000000.0);
}

int sys_process_id() { return int(GetCurrentProcessId()); }

bool sys_process_is_gone(int pid)
{
	HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
	// Only an invalid-parameter failure counts as gone; a refusal such as access denied counts as
	// still running.
	if (!process) return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
	// A zero-time wait that finds the handle signalled means the process has exited.
	bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
	CloseHandle(process);
	return gone;
}

const char* sys_program_name()
{
	// The name is worked out once, on the first call.
	static std::string name = [] {
		wchar_t buf[MAX_PATH];
		std::string path = utf8_of(std::wstring(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH)));
		// With no slash, npos + 1 wraps to 0 and nothing is erased. For example, "C:\bin\tool.EXE"
		// becomes "tool" once the extension is dropped below, case-insensitively.
		path.erase(0, path.find_last_of("/\\") + 1);
		if (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0) path.erase(path.size() - 4);
		return path;
	}();
	return name.c_str();
}

std::string sys_error_text(int err)
{
	const char* text = strerror(err);
	// Codes the C library does not know give text starting "Unknown error"; those are returned as
	// "".
	return text && strncmp(text, "Unknown error", 13) != 0 ? text : "";
}

std::tm sys_local_time(int64_t t)
{
	time_t when = time_t(t);
	std::tm local{};
	localtime_s(&local, &when);
	return local;
}

bool sys_name_matches(const std::string& pattern, const std::string& name)
{
	// Uses the shell's wildcard matching of name against pattern.
	return PathMatchSpecW(wide_of(name).c_str(), wide_of(pattern).c_str());
}
