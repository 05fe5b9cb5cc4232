/*
 * Gives each test a private folder, points the home, XDG and temporary-folder variables into it,
 * and removes the folder and clears those variables when the object goes. Its file helpers take
 * paths relative to that folder. On Windows, where a death test reruns the test in a child
 * process, the child reuses its parent's folder through an environment variable and leaves its
 * removal to the parent, and shell commands go to a runner on the Unix side through a spool
 * folder. A watchdog ends a test that runs too long.
 */
#include "support/sandbox.h"

#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <random>
#include <thread>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Every variable the constructor sets, so the destructor clears the same list.
static const char* sandbox_vars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "XDG_STATE_HOME", "XDG_CACHE_HOME", "TMPDIR", "XDG_RUNTIME_DIR"};

#ifdef _WIN32
// Windows cannot fork: a death test runs the test again in a child process, which takes the folder of its
// parent, so that the parent finds there what the child wrote.
static const char parent_root_var[] = "VELMORA_TEST_SANDBOX";

static std::string parent_root()
{
	const char* root = std::getenv(parent_root_var);
	// The parent's folder is taken only inside a death-test child; a plain run ignores a value
	// left in the environment.
	return root && !GTEST_FLAG_GET(internal_run_death_test).empty() ? root : "";
}

// Written as the programs write paths: "Z:\" then '/'.
std::string make_temp_folder(const std::string& stem)
{
	static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	static std::mt19937 random(std::random_device{}() ^ unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
	for (int tries = 0; tries < 100; ++tries) {
		std::string path = "Z:\\tmp/" + stem;
		// Six characters from 36; create_directory fails on a name already taken, so a clash just
		// draws again, up to 100 times.
		for (int i = 0; i < 6; ++i) path += letters[random() % 36];
		std::error_code ec;
		if (fs::create_directory(path, ec)) return path;
	}
	throw std::runtime_error("cannot make a temporary folder for " + stem);
}

static std::string sandbox_root(bool& borrowed)
{
	std::string root = parent_root();
	borrowed = !root.empty();
	if (!borrowed) root = make_temp_folder("velmora-test-") + "/";
	// Set in both cases, so a death-test child started from this process finds this folder.
	setenv(parent_root_var, root.c_str(), 1);
	return root;
}
#else
std::string make_temp_folder(const std::string& stem)
{
	std::string templ = (fs::temp_directory_path() / (stem + "XXXXXX")).string();
	// mkdtemp replaces the six X's in the string itself and creates the folder with owner-only
	// permissions.
	if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
	return templ;
}

static std::string sandbox_root(bool& borrowed)
{
	borrowed = false;
	return make_temp_folder("velmora-test-") + "/";
}
#endif

sandbox_class::sandbox_class()
{
	root = sandbox_root(borrowed);
	// Only these folders are made here; the state and cache folders the variables name below are
	// not.
	for (const char* sub : {"home/", "home/.config/", "home/Desktop/", "tmp/"}) fs::create_directories(root + sub);
	setenv("HOME", (root + "home").c_str(), 1);
	setenv("XDG_CONFIG_HOME", (root + "home/.config").c_str(), 1);
	setenv("XDG_DESKTOP_DIR", (root + "home/Desktop").c_str(), 1);
	setenv("XDG_STATE_HOME", (root + "home/.local/state").c_str(), 1);
	setenv("XDG_CACHE_HOME", (root + "home/.cache").c_str(), 1);
	setenv("TMPDIR", (root + "tmp").c_str(), 1);
	fs::create_directories(root + "home/.local/run");
	// The XDG rules ask for a runtime folder that only its owner can reach, hence owner-only
	// permissions.
	fs::permissions(root + "home/.local/run", fs::perms::owner_all);
	setenv("XDG_RUNTIME_DIR", (root + "home/.local/run").c_str(), 1);
}

sandbox_class::~sandbox_class()
{
	std::error_code ec;
	// A borrowed folder belongs to the parent process, which removes it after it has read what the
	// child wrote.
	if (!borrowed) fs::remove_all(root, ec);
	// The variables are cleared, not given back the values they had before.
	for (const char* v : sandbox_vars) unsetenv(v);
}

void sandbox_class::write(const std::string& rel, const std::string& content) const
{
	fs::path p(root + rel);
	fs::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << content;
}

std::string read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

std::string sandbox_class::read(const std::string& rel) const { return read_file(root + rel); }

bool sandbox_class::exists(const std::string& rel) const
{
	std::error_code ec;
	// symlink_status counts a dangling link as existing; any error counts as missing.
	return fs::exists(fs::symlink_status(root + rel, ec));
}

void sandbox_class::fifo(const std::string& rel) const
{
	fs::path p(root + rel);
	fs::create_directories(p.parent_path());
	// Removes what is there first, because mkfifo fails on a name that exists.
	fs::remove(p);
#ifdef _WIN32
	throw std::runtime_error("Windows has no FIFOs: " + p.string());
#else
	if (mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + p.string());
#endif
}

#ifdef _WIN32
static void CALLBACK watchdog_fired(void*, BOOLEAN)
{
	fputs("watchdog: the test is still running; ending it\n", stderr);
	// _exit runs on the timer's thread and skips destructors and exit handlers; 142 is 128 + 14,
	// SIGALRM's number on Linux.
	_exit(142);
}

watchdog_class::watchdog_class(unsigned seconds)
{
	// One shot after seconds × 1000 ms; when creation fails the handle stays null, so the
	// destructor skips it.
	CreateTimerQueueTimer(&timer, nullptr, watchdog_fired, nullptr, seconds * 1000, 0, WT_EXECUTEONLYONCE);
}

watchdog_class::~watchdog_class()
{
	// INVALID_HANDLE_VALUE makes the deletion wait until a callback already running has finished.
	if (timer) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
}

// Z: is the Unix root under Wine.
static std::string unix_paths(std::string command)
{
	for (const char* drive : {"Z:\\", "Z:/"})
		for (size_t at = 0; (at = command.find(drive, at)) != std::string::npos;) command.replace(at, 3, "/");
	return command;
}

// Wine starts no Unix program reliably from a Windows one: scripts/windows_suite.sh runs, on the Unix
// side, every script whose path a test leaves in the folder VELMORA_SHELL_SPOOL names. The script writes
// the command's status last, under its final name at once, and what it prints when `output` is given.
static int run_unix(const std::string& command, std::string* output)
{
	const char* spool = std::getenv("VELMORA_SHELL_SPOOL");
	if (!spool || spool[0] != '/') {
		fputs("run_shell: VELMORA_SHELL_SPOOL names no folder (run the suite by scripts/windows_suite.sh)\n", stderr);
		return -1;
	}
	std::string dir = make_temp_folder("velmora-sh-"), unix_dir = unix_paths(dir);
	std::ofstream(dir + "/run.sh", std::ios::binary)
		<< "(\n" << unix_paths(command) << "\n)" << (output ? " >" + unix_dir + "/out" : "") << "\necho $? >" << unix_dir
		<< "/status.part && mv " << unix_dir << "/status.part " << unix_dir << "/status\n";
	// The spool folder, a Unix path, is reached from the Windows side through Z:; the request
	// takes its name from the temporary folder, which is unique.
	const std::string request = "Z:\\" + std::string(spool + 1) + "/" + fs::path(dir).filename().string();
	std::ofstream(request + ".part", std::ios::binary) << unix_dir << "/run.sh\n";
	// Written under .part and renamed to .req, so the runner sees a request only once it is
	// complete.
	fs::rename(request + ".part", request + ".req");
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
	// Waits at most ten minutes; a status file that never came then reads as empty and gives -1.
	while (!fs::exists(dir + "/status") && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	std::string status = read_file(dir + "/status");
	if (output) *output = read_file(dir + "/out");
	std::error_code ec;
	fs::remove_all(dir, ec);
	return status.empty() ? -1 : std::atoi(status.c_str());
}

int run_shell(const std::string& command) { return run_unix(command, nullptr); }

std::string shell_output(const std::string& command)
{
	std::string out;
	run_unix(command, &out);
	return out;
}
#else
watchdog_class::watchdog_class(unsigned seconds) { alarm(seconds); }

watchdog_class::~watchdog_class() { alarm(0); }

int run_shell(const std::string& command)
{
	// system gives a wait status: -1 when no shell ran, and a command ended by a signal also gives
	// -1 here.
	int rc = system(command.c_str());
	if (rc == -1 || !WIFEXITED(rc)) return -1;
	return WEXITSTATUS(rc);
}

std::string shell_output(const std::string& command)
{
	std::string out;
	FILE* p = popen(command.c_str(), "r");
	if (!p) return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
	pclose(p);
	return out;
}
#endif

void leave_the_display()
{
#ifndef _WIN32
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	// With the display variables gone and SDL set to its offscreen driver, windows open without
	// reaching any real display.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
#endif
}

std::string shell_quote(const std::string& s)
{
	std::string q = "'";
	// Each ' becomes '\'': close the quote, an escaped quote, reopen; so don't becomes 'don'\''t'.
	for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}
