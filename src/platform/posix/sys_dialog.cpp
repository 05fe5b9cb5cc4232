/*
 * Shows a file or folder chooser by running zenity, or else kdialog, as a child process and
 * reading the path it prints. sys_run_dialog looks for the program on PATH, builds its arguments
 * and passes them to run_child, which spawns it with its standard output sent into a pipe.
 * sys_dialog_available only reports whether either program is there.
 */
#include "platform/sys_dialog.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

static bool on_path(const std::string& program)
{
	const char* path = getenv("PATH");
	std::string dirs = path ? path : "";
	size_t start = 0;
	// The end > start test skips empty PATH entries, from a leading, trailing or doubled colon.
	// The <= lets the entry after the last colon be tried. With PATH "/usr/bin:/bin" the
	// candidates are /usr/bin/zenity, then /bin/zenity.
	while (start <= dirs.size()) {
		size_t end = dirs.find(':', start);
		if (end == std::string::npos) end = dirs.size();
		std::string candidate = dirs.substr(start, end - start) + "/" + program;
		if (end > start && access(candidate.c_str(), X_OK) == 0) return true;
		start = end + 1;
	}
	return false;
}

static std::vector<std::string> zenity_args(int kind, const std::string& title, const std::string& start)
{
	std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
	if (kind == sys_dialog_folder) args.push_back("--directory");
	if (kind == sys_dialog_save) {
		args.push_back("--save");
		args.push_back("--confirm-overwrite");
	}
	if (!start.empty()) args.push_back("--filename=" + start);
	return args;
}

static std::vector<std::string> kdialog_args(int kind, const std::string& title, const std::string& start)
{
	static const char* const modes[] = {"--getopenfilename", "--getsavefilename", "--getexistingdirectory"};
	// kind picks the mode by its position in modes, so it must be 0, 1 or 2. With no start folder
	// the dialog opens in the current directory.
	return {"kdialog", "--title", title, modes[kind], start.empty() ? "." : start};
}

// Runs the program and collects what it prints; its exit status says whether a choice was made.
static sys_dialog_result run_child(const std::vector<std::string>& args, std::string& out)
{
	int fds[2];
	if (pipe(fds) != 0) return sys_dialog_unavailable;
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	std::vector<char*> argv;
	for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid;
	int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent closes its write end so that read sees end of file once the child exits; left
	// open, the read loop below would never end.
	close(fds[1]);
	if (err != 0) {
		close(fds[0]);
		return sys_dialog_unavailable;
	}
	char buf[4096];
	ssize_t n;
	while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
	close(fds[0]);
	int status = 0;
	// The output is read to its end before waiting, so a child that fills the pipe is never left
	// blocked while the parent waits for it.
	waitpid(pid, &status, 0);
	while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
	bool chosen = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty();
	return chosen ? sys_dialog_chosen : sys_dialog_cancelled;
}

// The destination box asks every frame: the search of the path is made again only when PATH changes.
bool sys_dialog_available()
{
	// This is an optional so that the first call searches even when PATH is unset, which reads
	// here as an empty string.
	static std::optional<std::string> searched;
	static bool available = false;
	const char* path = getenv("PATH");
	std::string now = path ? path : "";
	if (searched != now) {
		searched = now;
		available = on_path("zenity") || on_path("kdialog");
	}
	return available;
}

sys_dialog_result sys_run_dialog(int kind, const std::string& title, const std::string& start, std::string& chosen)
{
	chosen.clear();
	if (on_path("zenity")) return run_child(zenity_args(kind, title, start), chosen);
	if (on_path("kdialog")) return run_child(kdialog_args(kind, title, start), chosen);
	return sys_dialog_unavailable;
}
