/*
 * Starts the built programs as child processes, with standard output and error sent to one file,
 * then waits for them with a timeout and reads their memory use, with one implementation for
 * Windows and one for POSIX. start_program returns a process id, which wait_program takes. On
 * Windows the process handle waits in a locked map between those two calls, so each id can be
 * waited on only once. wait_for_text polls a file, such as that output file, for a phrase.
 */
#include "support/program.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>

#include <map>
#include <mutex>

#include "platform/win32/sys_wide.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/sandbox.h"

#ifdef _WIN32
std::string program_path(const std::string& name) { return std::string(VELMORA_BIN_DIR) + "/" + name + ".exe"; }

// The Windows programs trust the key of their own build; the discs are authored by the Linux tool, which
// the shell runs (see run_shell).
std::string signing_mkdisc()
{
	// Both paths are shell-quoted, so run_shell passes each as one word even when it holds spaces.
	return shell_quote(VELMORA_LINUX_MKDISC) + " --sign " + shell_quote(VELMORA_BUILD_KEY);
}

// One word of a command line as the C run-time's parser reads it back.
static std::wstring quoted_argument(const std::wstring& arg)
{
	// A word with no space, tab or quote goes as it is; an empty word still gets quotes, or it
	// would vanish from the line.
	if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
	std::wstring q = L"\"";
	size_t backslashes = 0;
	for (wchar_t c : arg) {
		if (c == L'\\') {
			++backslashes;
			continue;
		}
		q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
		backslashes = 0;
		q += c;
	}
	return q.append(2 * backslashes, L'\\') + L"\"";
}

// The programs running, by process id, for wait_program.
static std::mutex running_lock;
static std::map<pid_t, HANDLE> running;

pid_t start_program(const std::string& exe, const std::vector<std::string>& args, const std::string& output_file)
{
	// The output handle must be inheritable, and CreateProcessW is told to inherit handles, for
	// the child to write to it.
	SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
	HANDLE out = CreateFileW(wide_of(output_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	std::wstring line = quoted_argument(wide_of(exe));
	for (const std::string& a : args) line += L" " + quoted_argument(wide_of(a));
	STARTUPINFOW start{};
	start.cb = sizeof start;
	start.dwFlags = STARTF_USESTDHANDLES;
	start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
	start.hStdOutput = start.hStdError = out;
	PROCESS_INFORMATION process{};
	bool started = CreateProcessW(wide_of(exe).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
	// The parent's copy of the output handle is closed whether or not the child started; a started
	// child holds its own.
	CloseHandle(out);
	if (!started) return -1;
	// Only the process handle is kept; the map owns it until wait_program takes it out.
	CloseHandle(process.hThread);
	std::lock_guard<std::mutex> hold(running_lock);
	running[pid_t(process.dwProcessId)] = process.hProcess;
	return pid_t(process.dwProcessId);
}

int wait_program(pid_t pid, double timeout_s)
{
	HANDLE process;
	{
		std::lock_guard<std::mutex> hold(running_lock);
		auto found = running.find(pid);
		if (found == running.end()) return -1;
		process = found->second;
		// The entry is removed before waiting, so a second wait on the same id returns -1 at once.
		running.erase(found);
	}
	DWORD code = 0;
	// The timeout becomes milliseconds: 2.5 seconds waits 2500 ms.
	if (WaitForSingleObject(process, DWORD(timeout_s * 1000)) != WAIT_OBJECT_0) {
		TerminateProcess(process, 137);
		WaitForSingleObject(process, INFINITE);
		CloseHandle(process);
		return -1;
	}
	GetExitCodeProcess(process, &code);
	CloseHandle(process);
	return int(code);
}

static PROCESS_MEMORY_COUNTERS memory_of(pid_t pid)
{
	PROCESS_MEMORY_COUNTERS counters{};
	// A process that cannot be opened leaves the counters zero, so both readers report 0.
	HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
	if (process) {
		GetProcessMemoryInfo(process, &counters, sizeof counters);
		CloseHandle(process);
	}
	return counters;
}

long resident_kb(pid_t pid) { return long(memory_of(pid).WorkingSetSize / 1024); }

long peak_resident_kb(pid_t pid) { return long(memory_of(pid).PeakWorkingSetSize / 1024); }
#else
std::string program_path(const std::string& name) { return std::string(VELMORA_BIN_DIR) + "/" + name; }

std::string signing_mkdisc()
{
	return shell_quote(program_path("tools/mkdisc/velmora-mkdisc")) + " --sign " + shell_quote(VELMORA_BUILD_KEY);
}

pid_t start_program(const std::string& exe, const std::vector<std::string>& args, const std::string& output_file)
{
	pid_t pid = fork();
	// The parent returns the child's id, or -1 when fork failed; only the child goes on.
	if (pid != 0) return pid;
	int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	// Standard output and standard error share one descriptor, so the file keeps their lines in
	// the order they were written.
	dup2(fd, 1);
	dup2(fd, 2);
	std::vector<char*> argv{const_cast<char*>(exe.c_str())};
	for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);
	// execv returns only when the program could not start; the child then exits with 127.
	execv(exe.c_str(), argv.data());
	_exit(127);
}

int wait_program(pid_t pid, double timeout_s)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
	int status = 0;
	// With WNOHANG, waitpid returns 0 while the child still runs; it is asked again every 10 ms.
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return -1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// A child ended by signal 9 reports 137, that is 128 + 9.
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static long status_kb(pid_t pid, const std::string& field)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(in, line))
		if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
	return 0;
}

long resident_kb(pid_t pid) { return status_kb(pid, "VmRSS"); }

long peak_resident_kb(pid_t pid) { return status_kb(pid, "VmHWM"); }
#endif

bool wait_for_text(const std::string& file, const std::string& text, double timeout_s)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
	while (std::chrono::steady_clock::now() < deadline) {
		// The file is reopened each round, so text a running program appends is seen; a missing
		// file reads as empty.
		std::ifstream in(file);
		std::stringstream ss;
		ss << in.rdbuf();
		if (ss.str().find(text) != std::string::npos) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return false;
}
