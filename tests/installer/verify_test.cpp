// --verify and --repair: the real installer on an installation with each kind of difference.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/disc_fixture.h"
#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// The fixture builds, for each test, a disc named 'Velmora 9.00' with releases 840 and 900 from
// the sandbox's r840 and r900 folders, and installs into its 'Velmora 9.00/' folder.
class verify_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The display variables are cleared and EGL's vendor search is pointed at a sandbox
		// folder, so the installer finds no display to open.
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		setenv("__EGL_VENDOR_LIBRARY_DIRS", box.path("no-egl").c_str(), 1);
		// outdated.txt differs between the two releases, and dropped.txt is only in 840, so a
		// later copy of either one counts as outdated against 900.
		box.write("r840/Resources/outdated.txt", "first");
		box.write("r840/Resources/dropped.txt", "dropped");
		box.write("r900/Resources/outdated.txt", "second");
		box.write("r900/Resources/changed.txt", "as shipped");
		box.write("r900/Resources/missing.txt", "missing");
		box.write("r900/Resources/kept.txt", "untouched");
		// An ASSERT in SetUp ends the test at once if the disc cannot be made.
		ASSERT_EQ(run_shell(signing_mkdisc() + " --name 'Velmora 9.00' --release 840=" +
		                    shell_quote(box.path("r840")) + " --release 900=" + shell_quote(box.path("r900")) + " " +
		                    shell_quote(box.path("disc")) + " >/dev/null"),
		          0);
	}
	void TearDown() override { unsetenv("__EGL_VENDOR_LIBRARY_DIRS"); }

	// The options are taken by value, so adding the media and the destination, always last, leaves
	// the caller's list as it was; the result is what wait_program gives under its bound of 120.
	int run(std::vector<std::string> options)
	{
		options.push_back("--media=" + box.path("disc"));
		options.push_back(dest);
		pid_t pid = start_program(program_path("velmora-installer"), options, box.path("out.txt"));
		return wait_program(pid, 120);
	}
	std::string output() const { return box.read("out.txt"); }
	// The newline put in front makes a match need a whole line: "1 current" alone is not found
	// inside "5 files: 1 current, ...". The last line of the output must also end in a newline.
	bool said(const std::string& line) const { return ("\n" + output()).find("\n" + line + "\n") != std::string::npos; }
	std::string file(const std::string& rel) const { return dest + "Resources/" + rel; }

	// Each kind of difference: an earlier version, a file the distribution dropped still there, a
	// change of the same size with its time set back, a file deleted.
	void make_differences()
	{
		box.write("Velmora 9.00/Resources/outdated.txt", "first");
		box.write("Velmora 9.00/Resources/dropped.txt", "dropped");
		// "as shipped" and "as CHANGED" are both 10 bytes, and the time is set back after the
		// write, so size and time stay as installed and only reading the content shows the change.
		fs::file_time_type mtime = fs::last_write_time(file("changed.txt"));
		box.write("Velmora 9.00/Resources/changed.txt", "as CHANGED");
		fs::last_write_time(file("changed.txt"), mtime);
		fs::remove(file("missing.txt"));
	}

	sandbox_class box;
	// The trailing '/' lets file() and the line checks add paths straight on; dest is declared
	// after box, so box exists when it is set.
	std::string dest = box.path("Velmora 9.00/");
};

TEST_F(verify_test, verify_reports_each_difference_and_repair_mends_what_it_may)
{
	ASSERT_EQ(run({"--unattended", "--accept_eula"}), 0) << output();
	std::this_thread::sleep_for(std::chrono::milliseconds(2100)); // past the moment of the last change
	ASSERT_EQ(run({"--verify"}), 0) << output();
	EXPECT_TRUE(said("5 files: 5 current, 0 outdated, 0 modified, 0 missing.")) << output();
	EXPECT_EQ(output().find("Not Installed"), std::string::npos) << output();
	ASSERT_EQ(run({"--verify"}), 0) << output();
	EXPECT_TRUE(said("Examined 5 files: 4 signatures from the memory of the last examination, the others read afresh.")) << output();

	make_differences();
	std::string before = box.read("home/.config/Velmora Installer.prf");
	// Exit code 8 means differences were found; a verify alone changes neither the files nor the
	// preferences.
	EXPECT_EQ(run({"--verify"}), 8) << output();
	for (const char* line : {"outdated: Resources/outdated.txt", "outdated: Resources/dropped.txt", "modified: Resources/changed.txt",
	                         "missing: Resources/missing.txt"}) {
		std::string full = line;
		// The installation folder goes after the ": ", so "missing: Resources/missing.txt" becomes
		// "missing: <dest>Resources/missing.txt".
		full.insert(full.find(": ") + 2, dest);
		EXPECT_TRUE(said(full)) << line << "\n" << output();
	}
	EXPECT_TRUE(said("5 files: 1 current, 2 outdated, 1 modified, 1 missing.")) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/outdated.txt"), "first"); // nothing changed
	EXPECT_TRUE(box.exists("Velmora 9.00/Resources/dropped.txt"));
	EXPECT_EQ(box.read("home/.config/Velmora Installer.prf"), before);

	EXPECT_EQ(run({"--verify", "--progress=json"}), 8) << output();
	EXPECT_NE(output().find("{\"phase\":\"verified\",\"state\":\"missing\",\"file\":\"" + file("missing.txt") + "\"}\n"),
	          std::string::npos)
		<< output();
	EXPECT_NE(output().find("{\"phase\":\"verified\",\"files\":5,\"current\":1,\"outdated\":2,\"modified\":1,\"missing\":1}\n"),
	          std::string::npos)
		<< output();
	EXPECT_NE(output().find("\"exit_code\":8}\n"), std::string::npos) << output();

	// A repair installs what is outdated or missing and deletes the dropped file; the changed file is
	// the user's, kept by default, and still differs.
	EXPECT_EQ(run({"--repair", "--accept_eula"}), 8) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/outdated.txt"), "second");
	EXPECT_EQ(box.read("Velmora 9.00/Resources/missing.txt"), "missing");
	EXPECT_FALSE(box.exists("Velmora 9.00/Resources/dropped.txt"));
	EXPECT_EQ(box.read("Velmora 9.00/Resources/changed.txt"), "as CHANGED");
	EXPECT_TRUE(said("5 files: 4 current, 0 outdated, 1 modified, 0 missing.")) << output();

	EXPECT_EQ(run({"--repair", "--accept_eula", "--modified=overwrite"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/changed.txt"), "as shipped");
	EXPECT_EQ(run({"--verify"}), 0) << output();
	// --full ignores the remembered signatures, so all 5 files are read again.
	EXPECT_EQ(run({"--verify", "--full"}), 0) << output();
	EXPECT_TRUE(said("Examined 5 files: 0 signatures from the memory of the last examination, the others read afresh.")) << output();
}

TEST_F(verify_test, repair_needs_the_licence_and_excludes_verify)
{
	// Each case returns its code without installing anything, which is why kept.txt never appears:
	// 4 for a repair without --accept_eula, 1 for both modes at once, and 8 for a verify before
	// any install.
	const std::pair<std::vector<std::string>, int> cases[] = {
		{{"--repair"}, 4},
		{{"--verify", "--repair"}, 1},
		{{"--verify"}, 8}, // nothing installed yet: every file missing
	};
	for (const auto& [options, code] : cases) {
		EXPECT_EQ(run(options), code) << options.front() << "\n" << output();
		EXPECT_FALSE(box.exists("Velmora 9.00/Resources/kept.txt")) << output();
	}
}

} // namespace
