// --verify and --repair of the network updater against a real mirror.
#include <gtest/gtest.h>

#include <filesystem>

#include "mirror_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

class verify_updater_test : public mirror_test {
protected:
	// Adds the servers file and the destination to the given options, waits up to 120 s and
	// returns the exit code; out.txt is overwritten by each run.
	int run(const std::vector<std::string>& options)
	{
		std::vector<std::string> args = options;
		args.push_back("--servers=" + box.path("servers.txt"));
		args.push_back(dest);
		pid_t pid = start_program(program_path("velmora-updater"), args, box.path("out.txt"));
		return wait_program(pid, 120);
	}
	std::string output() const { return box.read("out.txt"); }
	// dest ends in '/', so the reported paths read dest followed by the file's relative path.
	std::string dest = box.path("old/" + name + "/");
};

TEST_F(verify_updater_test, verify_lists_the_differences_and_repair_downloads_them)
{
	release_files r840 = {{"Resources/readme.txt", "read me"}, {"Aircraft/c172.acf", test_bytes(30000, 1)}};
	release_files r900 = {{"Resources/readme.txt", "read me"}, {"Aircraft/c172.acf", test_bytes(30000, 2)},
	                      {"Resources/new.txt", "new in 900"}};
	author({{840, r840}, {900, r900}});
	nginx_fixture web;
	publish(web, "/one/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /one/ First\n");
	for (const auto& [rel, content] : r840) box.write("old/" + name + "/" + rel, content);
	unsetenv("DISPLAY");

	// Verify exits with 8 when files differ; the following check shows it changed no file.
	EXPECT_EQ(run({"--verify"}), 8) << output();
	for (const std::string& line : {"outdated: " + dest + "Aircraft/c172.acf", "missing: " + dest + "Resources/new.txt",
	                               std::string("3 files: 1 current, 1 outdated, 0 modified, 1 missing.")})
		EXPECT_NE(output().find(line + "\n"), std::string::npos) << line << "\n" << output();
	EXPECT_EQ(box.read("old/" + name + "/Aircraft/c172.acf"), r840["Aircraft/c172.acf"]);

	// Repair fetches the outdated and the missing file and exits with 0; a second verify then
	// finds all three files current and also exits with 0.
	EXPECT_EQ(run({"--repair", "--accept_eula"}), 0) << output();
	EXPECT_EQ(box.read("old/" + name + "/Aircraft/c172.acf"), r900["Aircraft/c172.acf"]);
	EXPECT_EQ(box.read("old/" + name + "/Resources/new.txt"), "new in 900");
	EXPECT_EQ(run({"--verify"}), 0) << output();
	EXPECT_NE(output().find("3 files: 3 current, 0 outdated, 0 modified, 0 missing.\n"), std::string::npos) << output();
}

} // namespace
