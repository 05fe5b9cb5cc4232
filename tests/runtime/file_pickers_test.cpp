// The file and folder pickers through a stand-in dialog program, and the destination picker on top.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "installer/program.h"
#include "installer/core/install_state.h"
#include "runtime/file_pickers.h"
#include "runtime/diag_log.h"
#include "support/sandbox.h"

namespace {

// A dialog program that records its arguments and answers with $ANSWER and exit status $STATUS.
class picker_test : public ::testing::Test {
protected:
	// Tests GetFilePathFromUser and pick_dest_path against a shell script named zenity or kdialog,
	// placed in a sandbox bin folder that becomes the whole PATH. The script writes each argument
	// on its own line to $ARGS_FILE, prints $ANSWER if set and exits with $STATUS. So answer sets
	// the next reply, and args shows how the dialog was called. TearDown restores only PATH.
	void SetUp() override
	{
		saved_path = getenv("PATH");
		setenv("PATH", box.path("bin").c_str(), 1);
		diag_log_open(box.path("Log.txt"));
	}
	void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

	void install(const char* program)
	{
		box.write("bin/" + std::string(program),
		          "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$ARGS_FILE\"\n"
		          "[ -n \"$ANSWER\" ] && echo \"$ANSWER\"\nexit ${STATUS:-0}\n");
		chmod(box.path("bin/" + std::string(program)).c_str(), 0755);
		setenv("ARGS_FILE", box.path("args.txt").c_str(), 1);
	}
	void answer(const char* path, int status)
	{
		setenv("ANSWER", path, 1);
		setenv("STATUS", std::to_string(status).c_str(), 1);
	}
	std::string args() const { return box.read("args.txt"); }

	sandbox_class box;
	std::string saved_path;
	// Starts with known text, so a test can see whether a call wrote to it.
	char buf[512] = "untouched";
};

TEST_F(picker_test, a_chosen_folder_comes_back_with_its_separator)
{
	install("zenity");
	for (const char* chosen : {"/home/u/Games", "/home/u/Games/", "/"}) {
		answer(chosen, 0);
		ASSERT_TRUE(GetFilePathFromUser(2, "Pick one", "", 1, "/start/here/", buf));
		// Folders come back with one trailing slash: /home/u/Games gains one, while /home/u/Games/
		// and / are kept as they are.
		std::string expect = std::string(chosen) + (std::string(chosen).back() == '/' ? "" : "/");
		EXPECT_STREQ(buf, expect.c_str());
	}
	EXPECT_EQ(args(), "--file-selection\n--title=Pick one\n--directory\n--filename=/start/here/\n");
}

TEST_F(picker_test, cancelling_leaves_the_buffer_alone)
{
	install("zenity");
	answer("", 1);
	EXPECT_FALSE(GetFilePathFromUser(2, "Pick", "", 1, nullptr, buf));
	EXPECT_STREQ(buf, "untouched");
}

TEST_F(picker_test, file_modes_pass_the_folder_and_the_proposed_name)
{
	install("zenity");
	answer("/home/u/out.txt", 0);
	ASSERT_TRUE(GetFilePathFromUser(1, "Save", "", 1, "/home/u", buf));
	EXPECT_STREQ(buf, "/home/u/out.txt");
	EXPECT_NE(args().find("--save\n"), std::string::npos);
	// In save mode the proposed name is the buffer's current text, appended to the folder after an
	// added slash.
	EXPECT_NE(args().find("--filename=/home/u/untouched\n"), std::string::npos);
	ASSERT_TRUE(GetFilePathFromUser(0, "Open", "", 1, "/home/u/", buf));
	EXPECT_NE(args().find("--filename=/home/u/\n"), std::string::npos);
	EXPECT_FALSE(GetFilePathFromUser(3, "Other", "", 1, "/", buf));
}

TEST_F(picker_test, kdialog_serves_when_zenity_is_missing_and_neither_is_logged)
{
	install("kdialog");
	answer("/data", 0);
	ASSERT_TRUE(GetFilePathFromUser(2, "Pick", "", 1, "/start", buf));
	EXPECT_STREQ(buf, "/data/");
	EXPECT_EQ(args(), "--title\nPick\n--getexistingdirectory\n/start\n");
	unlink(box.path("bin/kdialog").c_str());
	// With neither program on PATH the call fails and logs that no file dialog was found.
	EXPECT_FALSE(GetFilePathFromUser(2, "Pick", "", 1, "/start", buf));
	diag_log.flush();
	EXPECT_NE(box.read("Log.txt").find("No file dialog"), std::string::npos);
}

TEST_F(picker_test, the_destination_is_the_picked_installation_or_a_new_folder_in_it)
{
	install("zenity");
	for (const char* f : {"sim/Airfoils/x", "sim/Instructions/x", "sim/Output/x", "sim/Resources/x", "other/x"}) box.write(f, "");
	install_state.dest_dir_path = box.path("old/");
	install_state.install_name = no_install_name;
	answer(box.path("sim").c_str(), 0);
	// A picked folder holding Airfoils, Instructions, Output and Resources is taken as it is. Any
	// other folder gets a subfolder named after install_name, or after a default name when
	// install_name is no_install_name.
	EXPECT_EQ(pick_dest_path(), 1);
	EXPECT_EQ(install_state.dest_dir_path, box.path("sim/"));
	answer(box.path("other").c_str(), 0);
	EXPECT_EQ(pick_dest_path(), 1);
	EXPECT_EQ(install_state.dest_dir_path, box.path("other/Velmora 9/"));
	install_state.install_name = "Velmora 9.00";
	EXPECT_EQ(pick_dest_path(), 1);
	EXPECT_EQ(install_state.dest_dir_path, box.path("other/Velmora 9.00/"));
	answer("", 1);
	// Cancelling returns 0 and keeps the previous destination.
	EXPECT_EQ(pick_dest_path(), 0);
	EXPECT_EQ(install_state.dest_dir_path, box.path("other/Velmora 9.00/"));
}

} // namespace
