// Unattended installs: the real program, headless, with its exit codes and what it prints.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <map>
#include <sstream>

#include "io/files.h"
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
		ASSERT_EQ(run_shell(signing_mkdisc() + " --name 'Velmora 9.00' --release 900=" +
		                    shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null"),
		          0);
	}

	// The disc of two releases, from the folders r840 and r900 of the sandbox.
	void author_840_and_900()
	{
		ASSERT_EQ(run_shell(signing_mkdisc() + " --name 'Velmora 9.00' --release 840=" +
		                    shell_quote(box.path("r840")) + " --release 900=" + shell_quote(box.path("r900")) + " " +
		                    shell_quote(box.path("disc")) + " >/dev/null"),
		          0);
	}

	// Authors releases 840 and 900 of these files, with release 840 installed in the destination.
	void installed_840_with_900_on_the_disc(const std::map<std::string, std::string>& r840,
	                                        const std::map<std::string, std::string>& r900)
	{
		for (const auto& [rel, content] : r840) box.write("r840/" + rel, content);
		for (const auto& [rel, content] : r900) box.write("r900/" + rel, content);
		ASSERT_NO_FATAL_FAILURE(author_840_and_900());
		for (const auto& [rel, content] : r840) box.write("Velmora 9.00/" + rel, content);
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
	ASSERT_TRUE(disc.sign());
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
	// Another spelling of the folder, from a run with another temporary folder, meets the same lock.
	const std::string first_dest = dest;
	fs::create_directory_symlink(box.root, box.path("spelled"));
	fs::create_directories(box.path("other-tmp"));
	setenv("TMPDIR", box.path("other-tmp").c_str(), 1);
	dest = box.path("spelled/./Velmora 9.00/");
	EXPECT_EQ(install({"--accept_eula"}), 7) << output();
	dest = first_dest;
	kill(first, SIGTERM);
	EXPECT_EQ(wait_program(first, 30), 0);
	EXPECT_EQ(install({"--accept_eula"}), 0) << output(); // the lock ends with its run
}

// Without a private temporary folder the run would have to write into a shared one, by names another
// user could take over: it ends instead.
TEST_F(unattended_test, a_run_without_a_private_temporary_folder_ends_with_code_1)
{
	author({{"Resources/a.txt", "alpha"}});
	box.write("not-a-folder", "");
	setenv("TMPDIR", box.path("not-a-folder").c_str(), 1);
	EXPECT_EQ(install({"--accept_eula"}), 1) << output();
	EXPECT_NE(output().find("I cannot make a private folder for the downloads and the directory file."), std::string::npos)
	    << output();
	EXPECT_FALSE(box.exists("Velmora 9.00/Resources/a.txt"));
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
		for (const char* field : {"\"file\":", "\"bytes_done\":", "\"bytes_total\":", "\"rate\":", "\"remaining_s\":", "\"failures\":0", "\"from_memory\":"})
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
	ASSERT_EQ(run_shell(signing_mkdisc() + " --name 'Velmora 9.00' --os 2=Velmora --release 900=" +
	                    shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null"),
	          0);
	dest = box.path("Velmora 9/");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Velmora"), "program");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Velmora is already installed at this location."), std::string::npos) << output();
	EXPECT_FALSE(box.exists("Velmora 9"));
}

// An archive on the disc that is not the distribution's file stops the installation at that file, with
// the reason, and leaves the file it would have replaced as it was.
TEST_F(unattended_test, a_wrong_archive_on_the_disc_changes_nothing)
{
	box.write("r840/Resources/a.txt", "old alpha");
	box.write("r900/Resources/a.txt", "alpha");
	ASSERT_NO_FATAL_FAILURE(author_840_and_900());
	const std::string archive = box.path("disc/Velmora 9.00/Velmora 9.00/Resources/a.txt.zip");
	const std::string good = read_file(archive);
	struct {
		const char* what;
		std::string make; // shell command in an empty folder that leaves the archive as x.zip
		const char* says; // the reason, after the archive's name
	} cases[] = {
		{"other content", "echo evil > a.txt && zip -q x.zip a.txt", "holds a 'a.txt' that is not the one the directory file lists"},
		{"stale version", "printf 'old alpha' > a.txt && zip -q x.zip a.txt", "holds a 'a.txt' that is not the one the directory file lists"},
		{"extra entry", "printf alpha > a.txt && echo x > b.txt && zip -q x.zip a.txt b.txt", "holds 2 entries, not only the file 'a.txt'"},
		{"other name", "printf alpha > b.txt && zip -q x.zip b.txt", "holds 'b.txt' in place of 'a.txt'"},
		{"folder", "mkdir a.txt && zip -q x.zip a.txt", "holds a folder 'a.txt/' where the file 'a.txt' should be"},
		{"link", "printf alpha > c && ln -s c a.txt && zip -q -y x.zip a.txt", "holds a link 'a.txt' where the file 'a.txt' should be"},
		{"bomb", "head -c 5000000 /dev/zero > a.txt && zip -q x.zip a.txt", "holds 'a.txt' of 5000000 bytes, more than the"},
		{"truncated", "head -c 30 " + shell_quote(archive) + " > x.zip", "is damaged: it is truncated"},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove_all(box.path("make"));
		fs::create_directories(box.path("make"));
		ASSERT_EQ(run_shell("cd " + shell_quote(box.path("make")) + " && " + c.make), 0);
		fs::copy_file(box.path("make/x.zip"), archive, fs::copy_options::overwrite_existing);
		box.write("Velmora 9.00/Resources/a.txt", "old alpha");

		EXPECT_EQ(install({"--accept_eula"}), 1) << output();
		EXPECT_EQ(output().find("Installation Complete!"), std::string::npos) << output();
		EXPECT_NE(output().find(std::string("Error: The zip archive 'a.txt.zip' ") + c.says), std::string::npos) << output();
		EXPECT_NE(output().find("Compressed File: " + archive), std::string::npos) << output();
		EXPECT_EQ(box.read("Velmora 9.00/Resources/a.txt"), "old alpha");
		// Nothing of the attempt is left beside it.
		int files = 0;
		for (const fs::directory_entry& e : fs::directory_iterator(box.path("Velmora 9.00/Resources"))) files += !e.is_directory();
		EXPECT_EQ(files, 1);
	}
	box.write(archive.substr(box.root.size()), good);
	EXPECT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_EQ(box.read("Velmora 9.00/Resources/a.txt"), "alpha");
}

// An update that only deletes runs; an empty file of the distribution counts as installed.
TEST_F(unattended_test, an_update_that_only_deletes_runs_and_empty_files_count_as_installed)
{
	ASSERT_NO_FATAL_FAILURE(installed_840_with_900_on_the_disc({{"a.txt", "alpha"}, {"dropped.txt", "beta"}, {"empty.txt", ""}},
	                                                           {{"a.txt", "alpha"}, {"empty.txt", ""}}));

	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Installation Complete!"), std::string::npos) << output();
	EXPECT_FALSE(box.exists("Velmora 9.00/dropped.txt"));
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Velmora is already installed at this location."), std::string::npos) << output();
	EXPECT_EQ(box.read("Velmora 9.00/a.txt"), "alpha");
	EXPECT_TRUE(box.exists("Velmora 9.00/empty.txt"));
}

// A deletion that fails is a failed run, and the next run does it; folders of dropped files that an
// interrupted run emptied are removed by the next run, even when it has nothing else to do.
TEST_F(unattended_test, dropped_files_and_their_folders_go_even_after_a_failure_or_an_interruption)
{
	ASSERT_NO_FATAL_FAILURE(installed_840_with_900_on_the_disc(
		{{"a.txt", "alpha"}, {"Old/Deep/b.txt", "beta"}, {"Old/c.txt", "gamma"}}, {{"a.txt", "alpha"}}));
	fs::create_directories(dest + "Mine"); // the user's own empty folder

	std::string command = "strace -f -qq -o /dev/null -e inject=unlink,unlinkat:error=EIO " +
	                      shell_quote(program_path("velmora-installer")) + " --unattended --accept_eula --media=" +
	                      shell_quote(box.path("disc")) + " " + shell_quote(dest) + " > " + shell_quote(box.path("out.txt")) +
	                      " 2>&1";
	EXPECT_EQ(run_shell(command), 1) << output();
	EXPECT_NE(output().find("The installer cannot delete a file."), std::string::npos) << output();
	EXPECT_EQ(output().find("Installation Complete!"), std::string::npos) << output();
	EXPECT_TRUE(box.exists("Velmora 9.00/Old/c.txt"));

	// An interrupted run: the files went, their folders stayed.
	fs::remove(dest + "Old/Deep/b.txt");
	fs::remove(dest + "Old/c.txt");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_FALSE(box.exists("Velmora 9.00/Old"));
	EXPECT_TRUE(box.exists("Velmora 9.00/Mine"));
	EXPECT_EQ(box.read("Velmora 9.00/a.txt"), "alpha");
	ASSERT_EQ(install({"--accept_eula"}), 0) << output();
	EXPECT_NE(output().find("Velmora is already installed at this location."), std::string::npos) << output();
}

// Killed at any point of an installation or an update, a rerun ends with the tree a clean installation
// gives, and nothing of the killed run is left in the destination or the temporary folder.
TEST_F(unattended_test, killed_at_any_point_a_rerun_converges_with_nothing_left_over)
{
	auto bytes = [](size_t size, unsigned seed) {
		std::string s(size, ' ');
		for (size_t i = 0; i < size; ++i) s[i] = char((seed * 2654435761u + i * 40503u + (i >> 7) * 31u) >> 5);
		return s;
	};
	std::map<std::string, std::string> r840, r900;
	for (unsigned i = 0; i < 40; ++i) {
		std::string rel = (i % 2 ? "Aircraft/" : "Global Scenery/+40-120/") + std::to_string(i) + ".dat";
		r840[rel] = bytes(150000 + 1000 * i, i);
		r900[rel] = i % 3 ? r840[rel] : bytes(160000, 100 + i);
	}
	for (const auto& [rel, content] : r840) box.write("r840/" + rel, content);
	for (const auto& [rel, content] : r900) box.write("r900/" + rel, content);
	ASSERT_NO_FATAL_FAILURE(author_840_and_900());
	auto files_in_dest = [&] {
		std::map<std::string, std::string> found;
		for (const fs::directory_entry& e : fs::recursive_directory_iterator(dest))
			if (!e.is_directory()) found[fs::relative(e.path(), dest).string()] = read_file(e.path().string());
		return found;
	};
	auto count_in_dest = [&] {
		size_t n = 0;
		std::error_code ec;
		for (fs::recursive_directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec)) n += it->is_regular_file();
		return n;
	};
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--media=" + box.path("disc"), dest};
	for (int point = 0; point < 12; ++point) {
		SCOPED_TRACE("point " + std::to_string(point));
		fs::remove_all(dest);
		bool update = point % 2;
		if (update)
			for (const auto& [rel, content] : r840) box.write("Velmora 9.00/" + rel, content);
		// Killed after a number of files have been written, from none (still starting) to most.
		pid_t pid = start_program(program_path("velmora-installer"), args, box.path("killed.txt"));
		size_t written_before = update ? r840.size() : 0;
		size_t wanted = written_before + size_t(point) * 3 / (update ? 4 : 1);
		for (int waited = 0; waited < 20000 && count_in_dest() < wanted; ++waited) usleep(200);
		kill(pid, SIGKILL);
		wait_program(pid, 30);

		ASSERT_EQ(install({"--accept_eula"}), 0) << output();
		std::map<std::string, std::string> got = files_in_dest();
		EXPECT_EQ(got.size(), r900.size());
		for (const auto& [rel, content] : r900) EXPECT_TRUE(got[rel] == content) << rel;
		std::vector<std::string> temp_left;
		for (const fs::directory_entry& e : fs::directory_iterator(box.path("tmp")))
			if (e.path().filename().string().rfind("velmora-", 0) == 0) temp_left.push_back(e.path().string());
		EXPECT_EQ(temp_left, std::vector<std::string>{});
	}
}

// Writes and renames that fail part way through an update (a full disk, an input/output error): every
// file is left whole, the old version or the new one, and a run without faults finishes the update.
TEST_F(unattended_test, failing_writes_and_renames_leave_every_file_old_or_new)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "the sanitizers' runtime writes through the same system calls and dies of the faults itself";
#endif
	std::map<std::string, std::string> r840, r900;
	for (int i = 0; i < 16; ++i) {
		std::string rel = "Resources/" + std::to_string(i) + ".txt";
		r840[rel] = std::string(20000 + 100 * i, char('a' + i));
		r900[rel] = i % 2 ? r840[rel] : std::string(30000 + 100 * i, char('A' + i));
	}
	for (const auto& [rel, content] : r840) box.write("r840/" + rel, content);
	for (const auto& [rel, content] : r900) box.write("r900/" + rel, content);
	ASSERT_NO_FATAL_FAILURE(author_840_and_900());
	const char* faults[] = {
		"write:error=ENOSPC:when=30+",
		"rename,renameat,renameat2:error=EIO:when=3+",
		"rename,renameat,renameat2:error=ENOSPC:when=3", // after the directory file's and the signature memory's
	};
	for (const char* fault : faults) {
		SCOPED_TRACE(fault);
		fs::remove_all(dest);
		for (const auto& [rel, content] : r840) box.write("Velmora 9.00/" + rel, content);
		std::string command = "strace -f -qq -o /dev/null -e inject=" + std::string(fault) + " " +
		                      shell_quote(program_path("velmora-installer")) + " --unattended --accept_eula --media=" +
		                      shell_quote(box.path("disc")) + " " + shell_quote(dest) + " > " + shell_quote(box.path("out.txt")) +
		                      " 2>&1";
		EXPECT_NE(run_shell(command), 0) << read_file(box.path("out.txt"));
		int files = 0;
		for (const fs::directory_entry& e : fs::recursive_directory_iterator(dest)) {
			if (e.is_directory()) continue;
			++files;
			std::string rel = fs::relative(e.path(), dest).string(), content = read_file(e.path().string());
			EXPECT_TRUE(content == r840[rel] || content == r900[rel]) << rel;
		}
		EXPECT_EQ(files, int(r900.size())); // nothing torn or temporary beside them
		ASSERT_EQ(install({"--accept_eula"}), 0) << output();
		for (const auto& [rel, content] : r900) EXPECT_TRUE(box.read("Velmora 9.00/" + rel) == content) << rel;
	}
}

// What lies outside the destination, read without following links: every name with its kind, mode and
// content, to show that a run changed nothing there.
static std::map<std::string, std::string> snapshot(const std::string& folder)
{
	std::map<std::string, std::string> seen;
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
		fs::file_status st = e.symlink_status();
		std::string& entry = seen[fs::relative(e.path(), folder).string()];
		entry = std::to_string(int(st.type())) + " " + std::to_string(int(st.permissions()));
		if (st.type() == fs::file_type::regular) entry += " " + read_file(e.path().string());
	}
	return seen;
}

// Links planted where files and folders of the installation are: none is followed, deleted through or
// given the owner's write bit, even when every modified file is to be overwritten, and each is reported.
TEST_F(unattended_test, links_in_the_destination_are_left_alone_and_reported)
{
	ASSERT_NO_FATAL_FAILURE(installed_840_with_900_on_the_disc(
		{{"Resources/a.txt", "alpha"}, {"Old/gone.txt", "gone"}, {"Aircraft/b.txt", "beta"}, {"c.txt", "gamma"}},
		{{"Resources/a.txt", "alpha 9"}, {"Aircraft/b.txt", "beta 9"}, {"c.txt", "gamma 9"}, {"Aircraft/new.txt", "new"}}));
	box.write("outside/a.txt", "not the installer's");
	box.write("outside/gone.txt", "not the installer's either");
	box.write("outside/c.txt", "root's own");
	for (const char* name : {"a.txt", "gone.txt", "c.txt"}) fs::permissions(box.path("outside/") + name, fs::perms::owner_read);
	fs::remove_all(dest + "Resources");
	fs::remove_all(dest + "Old");
	fs::remove(dest + "c.txt");
	fs::create_directory_symlink(box.path("outside"), dest + "Resources");
	fs::create_directory_symlink(box.path("outside"), dest + "Old");
	fs::create_symlink(box.path("outside/c.txt"), dest + "c.txt");
	fs::permissions(dest + "Aircraft/b.txt", fs::perms::owner_read); // read-only: unlocked before it is replaced
	fs::permissions(dest, fs::perms::all);
	std::map<std::string, std::string> before = snapshot(box.path("outside"));

	EXPECT_EQ(install({"--accept_eula", "--modified=overwrite"}), 0) << output();
	EXPECT_EQ(snapshot(box.path("outside")), before);
	EXPECT_NE(output().find("I found something that is not a regular file where Velmora has a file!"), std::string::npos) << output();
	for (const char* link : {"Resources", "Old", "c.txt"}) EXPECT_TRUE(fs::is_symlink(dest + link)) << link;
	EXPECT_EQ(box.read("Velmora 9.00/Aircraft/b.txt"), "beta 9");
	EXPECT_EQ(box.read("Velmora 9.00/Aircraft/new.txt"), "new");
	if (geteuid() == 0) {
		EXPECT_NE(box.read("home/Desktop/Log.txt").find("Warning: other users can write in the destination " + dest), std::string::npos);
	}
}

// A folder of the installation swapped with a link to another folder and back, over and over, while
// installations and updates run: nothing outside the destination changes, whenever the swap falls.
TEST_F(unattended_test, a_folder_swapped_with_a_link_while_it_runs_sends_nothing_outside)
{
	std::map<std::string, std::string> r840, r900;
	for (int i = 0; i < 30; ++i) {
		std::string rel = "Resources/" + std::to_string(i) + ".txt";
		r840[rel] = std::string(3000 + i, char('a' + i % 26));
		if (i % 3) r900[rel] = std::string(4000 + i, char('A' + i % 26));
	}
	for (const auto& [rel, content] : r840) box.write("r840/" + rel, content);
	for (const auto& [rel, content] : r900) box.write("r900/" + rel, content);
	ASSERT_NO_FATAL_FAILURE(author_840_and_900());
	for (int i = 0; i < 30; ++i) {
		box.write("outside/" + std::to_string(i) + ".txt", "not the installer's");
		fs::permissions(box.path("outside/" + std::to_string(i) + ".txt"), fs::perms::owner_read);
	}
	std::map<std::string, std::string> before = snapshot(box.path("outside"));
	for (int run = 0; run < 12; ++run) {
		SCOPED_TRACE("run " + std::to_string(run));
		fs::remove_all(dest);
		for (const auto& [rel, content] : r840) box.write("Velmora 9.00/" + rel, content);
		for (const auto& [rel, content] : r840) fs::permissions(dest + rel, fs::perms::owner_read);
		fs::create_directory_symlink(box.path("outside"), dest + "swap");
		std::atomic<bool> done{false};
		std::thread swapper([&] {
			std::string a = dest + "Resources", b = dest + "swap";
			for (unsigned n = 0; !done; ++n) {
				renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
				if (n % 4 == unsigned(run) % 4) usleep(50);
			}
			if (fs::is_symlink(a)) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
		});
		install({"--accept_eula", "--modified=overwrite"});
		done = true;
		swapper.join();
		ASSERT_EQ(snapshot(box.path("outside")), before) << output();
	}
}

} // namespace
