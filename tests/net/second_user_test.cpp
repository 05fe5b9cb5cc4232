// A root run among another user's traps. The second user (nobody, through setpriv or runuser) plants
// symbolic links to a root-only file at every name the programs could use in a shared temporary folder,
// holds lock files of its own there, and owns the home folder a root run is given (as sudo may leave
// HOME). velmora-installer (from a disc) and velmora-updater (from a mirror) run as root, unattended.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "mirror_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

const uid_t second_uid = 65534;

// The words that run a command as the second user; empty when no tool for it is here.
std::vector<std::string> second_user_prefix()
{
	if (fs::exists("/usr/bin/setpriv"))
		return {"/usr/bin/setpriv", "--reuid=" + std::to_string(second_uid), "--regid=" + std::to_string(second_uid), "--clear-groups"};
	if (fs::exists("/usr/sbin/runuser")) return {"/usr/sbin/runuser", "-u", "nobody", "--"};
	return {};
}

class second_user_test : public mirror_test {
protected:
	void SetUp() override
	{
		mirror_test::SetUp();
		if (getuid() != 0) GTEST_SKIP() << "a second user can be taken on only by root";
		as_second = second_user_prefix();
		if (as_second.empty()) GTEST_SKIP() << "neither setpriv nor runuser is here to take on a second user";
		unsetenv("DISPLAY");
		fs::permissions(box.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
		// What only root may write: a file, and folders a link could lead into.
		for (const char* folder : {"secret/", "secret/state/", "secret/cache/", "secret/config/"}) fs::create_directories(box.path(folder));
		fs::permissions(box.path("secret"), fs::perms::owner_all);
		box.write("secret/root-only.txt", "root's own\n");
		shared = box.path("shared/");
		fs::create_directories(shared);
		fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);

		author({{900, {{"Resources/readme.txt", "read me"}, {"Aircraft/c172.acf", "plane"}}}});
		web = std::make_unique<nginx_fixture>();
		publish(*web, "/one/");
		box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web->server() + " /one/ Mirror\n");
	}

	// Runs a command as the second user to its end; its exit code.
	int as_second_user(const std::vector<std::string>& command)
	{
		std::vector<std::string> words = as_second;
		words.insert(words.end(), command.begin(), command.end());
		std::string line;
		for (const std::string& w : words) line += shell_quote(w) + " ";
		return run_shell(line + ">/dev/null 2>&1");
	}

	// The runs of both programs as root, each into a destination of its own below `dest_root`: their
	// exit codes, with what they printed in `out`.
	std::vector<int> run_both(const std::string& dest_root)
	{
		std::vector<int> codes;
		out.clear();
		const std::vector<std::string> runs[] = {
			{program_path("velmora-installer"), "--media=" + disc, dest_root + "disc/" + name},
			{program_path("velmora-updater"), "--servers=" + box.path("servers.txt"), dest_root + "mirror/" + name},
		};
		for (const std::vector<std::string>& run : runs) {
			std::vector<std::string> args = {"--unattended", "--accept_eula"};
			args.insert(args.end(), run.begin() + 1, run.end());
			codes.push_back(wait_program(start_program(run[0], args, box.path("out.txt")), 120));
			out += box.read("out.txt");
		}
		return codes;
	}

	// Every entry below a folder, as lstat sees it: links with their targets, files with their content.
	static std::map<std::string, std::string> entries_of(const std::string& root)
	{
		std::map<std::string, std::string> seen;
		for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
			const std::string rel = e.path().string().substr(root.size());
			if (e.is_symlink()) seen[rel] = "-> " + fs::read_symlink(e.path()).string();
			else seen[rel] = e.is_directory() ? "<folder>" : read_file(e.path().string());
		}
		return seen;
	}

	std::vector<std::string> as_second;
	std::string shared; // the shared temporary folder, 1777
	std::unique_ptr<nginx_fixture> web;
	std::string out;
};

// Links at every name the programs could use in the shared temporary folder, including ones that look
// like a private folder of a run that is gone: root's runs leave the root-only file as it was, and the
// folder as the second user left it.
TEST_F(second_user_test, links_in_a_shared_temporary_folder_are_not_followed)
{
	const std::string target = box.path("secret/root-only.txt");
	for (const char* name : {"dvd_version.txt", "directory.txt", "directory.txt.zip", "directory.sig", "directory.sha256", "0.zip", "1.zip",
	                         "2.zip", "0.7z", "Log.txt", "velmora-999999-AAAAAA", "velmora-1-BBBBBB", "velmora-AAAAAA"})
		ASSERT_EQ(as_second_user({"ln", "-s", target, shared + name}), 0) << name;
	ASSERT_EQ(as_second_user({"ln", "-s", box.path("secret/cache"), shared + "velmora-999998-CCCCCC"}), 0);
	ASSERT_EQ(as_second_user({"mkdir", shared + "velmora-999997-DDDDDD"}), 0);
	ASSERT_EQ(as_second_user({"touch", shared + "velmora-999997-DDDDDD/theirs"}), 0);
	const std::map<std::string, std::string> secret = entries_of(box.path("secret/")), planted = entries_of(shared);

	setenv("TMPDIR", shared.c_str(), 1);
	const std::vector<int> codes = run_both(box.path("dest/"));
	setenv("TMPDIR", box.path("tmp").c_str(), 1);
	EXPECT_EQ(codes, (std::vector<int>{0, 0})) << out;
	EXPECT_EQ(read_file(target), "root's own\n");
	EXPECT_TRUE(entries_of(box.path("secret/")) == secret);
	EXPECT_TRUE(entries_of(shared) == planted) << "the shared folder changed";
	EXPECT_EQ(read_file(box.path("dest/mirror/" + name + "/Resources/readme.txt")), "read me");
}

// The second user holds lock files where a lock could be: in the shared folder, which XDG_RUNTIME_DIR
// names here, under the name of the destination's folder and under the name its text once gave.
TEST_F(second_user_test, a_lock_held_by_another_user_does_not_keep_a_root_run_out)
{
	std::vector<std::string> locks;
	for (const char* kind : {"disc/", "mirror/"}) {
		const std::string dest = box.path(std::string("dest/") + kind + name + "/");
		fs::create_directories(dest);
		struct stat st;
		ASSERT_EQ(stat(dest.c_str(), &st), 0);
		char by_folder[96], by_text[64];
		snprintf(by_folder, sizeof by_folder, "velmora-dest-%llx-%llx-%016zx.lock", (unsigned long long)st.st_dev,
		         (unsigned long long)st.st_ino, size_t(0));
		snprintf(by_text, sizeof by_text, "velmora-dest-%016zx.lock", std::hash<std::string>{}(dest));
		locks.insert(locks.end(), {shared + by_folder, shared + by_text});
	}
	std::vector<std::string> holder = as_second;
	holder.insert(holder.end(), {"/usr/bin/python3", "-c",
	                             "import fcntl, sys, time\n"
	                             "held = [open(p, 'a') for p in sys.argv[1:]]\n"
	                             "for f in held: fcntl.flock(f, fcntl.LOCK_EX)\n"
	                             "print('held', flush=True)\n"
	                             "time.sleep(120)\n"});
	holder.insert(holder.end(), locks.begin(), locks.end());
	pid_t pid = start_program(holder[0], std::vector<std::string>(holder.begin() + 1, holder.end()), box.path("holder.txt"));
	ASSERT_TRUE(wait_for_text(box.path("holder.txt"), "held", 20)) << box.read("holder.txt");

	setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
	const std::vector<int> codes = run_both(box.path("dest/"));
	setenv("XDG_RUNTIME_DIR", box.path("home/.local/run").c_str(), 1);
	kill(pid, SIGTERM);
	wait_program(pid, 10);
	EXPECT_EQ(codes, (std::vector<int>{0, 0})) << out;
	EXPECT_EQ(out.find("Another run of the installer is working on this folder."), std::string::npos) << out;
}

// Root is given a HOME that the second user owns, with links where the programs keep their log, cache,
// state and preferences: root's runs do not write through them.
TEST_F(second_user_test, links_in_a_home_folder_of_another_user_are_not_followed)
{
	const std::string home = box.path("their home/");
	fs::create_directories(home);
	ASSERT_EQ(chown(home.c_str(), second_uid, second_uid), 0);
	for (const char* folder : {".local/state", ".config", "Desktop"}) ASSERT_EQ(as_second_user({"mkdir", "-p", home + folder}), 0);
	const std::pair<std::string, std::string> links[] = {
		{".local/state/velmora", "secret/state"},      {".cache", "secret/cache"},
		{".config/velmora", "secret/config"},          {".config/Velmora Installer.prf", "secret/prefs.txt"},
		{"Desktop/Log.txt", "secret/log.txt"},         {".config/user-dirs.dirs", "secret/root-only.txt"},
	};
	for (const char* file : {"secret/prefs.txt", "secret/log.txt"}) box.write(file, "root's own\n");
	for (const auto& [at, to] : links) ASSERT_EQ(as_second_user({"ln", "-s", box.path(to), home + at}), 0) << at;
	const std::map<std::string, std::string> secret = entries_of(box.path("secret/"));

	const char* const moved[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
	std::map<std::string, std::string> kept;
	for (const char* var : moved) {
		if (const char* value = getenv(var)) kept[var] = value;
		unsetenv(var);
	}
	setenv("HOME", home.c_str(), 1);
	run_both(box.path("dest/"));
	for (const auto& [var, value] : kept) setenv(var.c_str(), value.c_str(), 1);

	EXPECT_EQ(read_file(box.path("secret/root-only.txt")), "root's own\n");
	EXPECT_EQ(entries_of(box.path("secret/")), secret) << out;
}

} // namespace
