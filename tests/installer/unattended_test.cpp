// Unattended installs: the real program, headless, with its exit codes and what it prints.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>

#include "support/disc_fixture.h"
#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

class unattended_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		// No usable OpenGL: an unattended run needs none.
		setenv("__EGL_VENDOR_LIBRARY_DIRS", box.path("no-egl").c_str(), 1);
	}
	void TearDown() override { unsetenv("__EGL_VENDOR_LIBRARY_DIRS"); }
	// Runs the installer on the disc and the destination with more options; its exit code.
	int install(std::vector<std::string> options)
	{
		options.push_back("--unattended");
		options.push_back("--media=" + box.path("disc"));
		options.push_back(dest);
		pid_t pid = start_program(program_path("velmora-installer"), options, box.path("out.txt"));
		return wait_program(pid, 120);
	}
	std::string output() const { return box.read("out.txt"); }
	void author(const std::map<std::string, std::string>& files)
	{
		for (const auto& [rel, content] : files) box.write("release/" + rel, content);
		ASSERT_EQ(run_shell(shell_quote(program_path("tools/mkdisc/velmora-mkdisc")) + " --name 'Velmora 9.00' --release 900=" +
		                    shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null"),
		          0);
	}

	sandbox_class box;
	std::string dest = box.path("Velmora 9.00/");
};

TEST_F(unattended_test, installs_then_finds_it_installed)
{
	author({{"Resources/a.txt", "alpha"}, {"Global Scenery/+40-120/t.dsf", "tile"}, {"Velmora", "program"}});
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Installation Complete!\n"), std::string::npos) << output();
	EXPECT_NE(output().find("Installed 3 files, "), std::string::npos) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Global Scenery/+40-120/t.dsf"), "tile");
	EXPECT_EQ(box.read("Velmora 9.00/Velmora"), "program");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Velmora is already installed at this location."), std::string::npos) << output();
	EXPECT_NE(box.read("home/.config/Velmora Installer.prf").find("_dest_dir_path " + dest), std::string::npos);
}

TEST_F(unattended_test, modified_files_are_kept_or_replaced_as_asked)
{
	author({{"Resources/a.txt", "alpha"}, {"Resources/b.txt", "beta"}});
	box.write("Velmora 9.00/Resources/a.txt", "mine");
	box.write("Velmora 9.00/Resources/b.txt", "mine too");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/a.txt"), "mine");
	EXPECT_EQ(box.read("Velmora 9.00/Resources/b.txt"), "mine too");
	ASSERT_EQ(install({"--accept_eula", "--modified=overwrite"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/a.txt"), "alpha");
	EXPECT_EQ(box.read("Velmora 9.00/Resources/b.txt"), "beta");
	EXPECT_EQ(install({"--accept_eula", "--modified=sometimes"}), 1);
	EXPECT_NE(output().find("The option --modified takes keep or overwrite."), std::string::npos) << output();
}

TEST_F(unattended_test, every_way_it_can_end_has_its_code)
{
	author({{"Resources/a.txt", "alpha"}});
	EXPECT_EQ(install({}), 4) << output();
	EXPECT_NE(output().find("--accept_eula"), std::string::npos);
	EXPECT_FALSE(box.exists("Velmora 9.00/Resources/a.txt"));

	// A damaged archive on the disc.
	box.write("disc/Velmora 9.00/Velmora 9.00/Resources/a.txt.zip", "not a zip archive");
	EXPECT_EQ(install({"--accept_eula"}), 1) << output();
	EXPECT_NE(output().find("The installation was not completed because an error occurred."), std::string::npos) << output();

	// A disc whose one file needs more space than any disk has.
	fs::remove_all(box.path("disc"));
	disc_fixture_class disc(box.path("disc/"), "Velmora 9.00");
	disc.write_marker();
	disc.write_directory(directory_header() + "DIR Velmora 9.00/\n" + file_line(0, 900, md5_of("x"), "huge.dat", 1, 2000000000));
	disc.add_file("Velmora 9.00/huge.dat", "x");
	EXPECT_EQ(install({"--accept_eula"}), 3) << output();
	EXPECT_NE(output().find("You don't have enough disk space to install this!"), std::string::npos) << output();

	fs::remove_all(box.path("disc"));
	EXPECT_EQ(install({"--accept_eula"}), 2) << output();
	EXPECT_NE(output().find("No readable install disc was found."), std::string::npos) << output();
}

TEST_F(unattended_test, a_second_run_on_the_same_destination_ends_with_code_7)
{
	author({{"Resources/a.txt", "alpha"}});
	// The first run waits at its window with the destination examined.
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
	pid_t first = start_program(program_path("velmora-installer"), {"--media=" + box.path("disc"), dest}, box.path("first.txt"));
	unsetenv("SDL_VIDEODRIVER");
	setenv("__EGL_VENDOR_LIBRARY_DIRS", box.path("no-egl").c_str(), 1);
	ASSERT_TRUE(wait_for_text(box.path("home/Desktop/Log.txt"), "This run holds the destination", 60));
	EXPECT_EQ(install({"--accept_eula"}), 7) << output();
	EXPECT_NE(output().find("Another run of the installer is working on this folder."), std::string::npos) << output();
	EXPECT_FALSE(box.exists("Velmora 9.00/Resources/a.txt"));
	kill(first, SIGTERM);
	EXPECT_EQ(wait_program(first, 30), 0);
	EXPECT_EQ(install({"--accept_eula"}), 0) << output(); // the lock ends with its run
}

TEST_F(unattended_test, json_progress_is_one_object_a_line_ending_with_the_exit_code)
{
	author({{"Resources/a.txt", "alpha"}, {"Resources/b.txt", "beta"}});
	ASSERT_EQ(install({"--accept_eula", "--progress=json"}), 0) << output();
	std::vector<std::string> lines;
	std::istringstream in(output());
	for (std::string line; std::getline(in, line);)
		if (line.rfind("{", 0) == 0) lines.push_back(line); // alerts go to standard error, beside
	ASSERT_GE(lines.size(), 2u) << output();
	for (const std::string& line : lines) {
		EXPECT_EQ(line.rfind("{\"phase\":\"", 0), 0u) << line;
		EXPECT_EQ(line.back(), '}') << line;
		for (const char* field : {"\"file\":", "\"bytes_done\":", "\"bytes_total\":", "\"rate\":", "\"remaining_s\":", "\"failures\":0"})
			EXPECT_NE(line.find(field), std::string::npos) << field << " in " << line;
	}
	EXPECT_NE(lines.back().find("\"phase\":\"done\""), std::string::npos) << lines.back();
	EXPECT_NE(lines.back().find("\"bytes_done\":2000,\"bytes_total\":2000,"), std::string::npos) << lines.back();
	EXPECT_NE(lines.back().find("\"exit_code\":0}"), std::string::npos) << lines.back();
}

TEST_F(unattended_test, preference_values_that_cannot_be_meant_fall_back_to_their_defaults)
{
	author({{"Resources/a.txt", "alpha"}});
	box.write("home/.config/Velmora Installer.prf",
	          "I\n9002 version\n_stream_count -3\n_proxy_port_int 70000\n_dest_dir_path \n");
	pid_t pid = start_program(program_path("velmora-installer"), {"--unattended", "--accept_eula", "--media=" + box.path("disc")},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 0) << output();
	EXPECT_EQ(box.read("home/Velmora 9/Resources/a.txt"), "alpha"); // the default destination
	std::string log = box.read("home/Desktop/Log.txt");
	EXPECT_NE(log.find("The preference _stream_count -3 is out of range: the default is used.\n"), std::string::npos);
	EXPECT_NE(log.find("The preference _proxy_port_int 70000 is out of range: the default is used.\n"), std::string::npos);
}

// The first run renames "Velmora 9" after the disc; the same command again finds that installation.
TEST_F(unattended_test, the_same_command_twice_finds_the_folder_it_renamed)
{
	box.write("release/Velmora", "program");
	box.write("release/Resources/a.txt", "alpha");
	ASSERT_EQ(run_shell(shell_quote(program_path("tools/mkdisc/velmora-mkdisc")) + " --name 'Velmora 9.00' --os 2=Velmora --release 900=" +
	                    shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null"),
	          0);
	dest = box.path("Velmora 9/");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Velmora"), "program");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Velmora is already installed at this location."), std::string::npos) << output();
	EXPECT_FALSE(box.exists("Velmora 9"));
}

} // namespace
