// The program as a user starts it: help, command listing, the log header, and an orderly end.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "support/program.h"
#include "support/sandbox.h"

namespace {

// Fixture for tests that start the installer as a child process in a fresh sandbox. `box` must
// stay declared above `out` and `log`, because their initialisers call box.path and members are
// built in declaration order. `log` is the default log place under the sandbox's Desktop folder.
class program_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Clearing the display variables makes every test start as if no display were present;
		// tests that need a window set SDL_VIDEODRIVER again after SetUp.
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		unsetenv("SDL_VIDEODRIVER");
	}
	sandbox_class box;
	std::string out = box.path("out.txt");
	std::string log = box.path("home/Desktop/Log.txt");
};

TEST_F(program_test, help_and_command_listing_print_and_exit)
{
	// rfind(..., 0) == 0 is a prefix test: both help spellings must begin with the installer's own
	// usage line, and the shared usage section must appear later in the same output.
	for (const char* flag : {"-h", "--help"}) {
		pid_t pid = start_program(program_path("velmora-installer"), {flag}, out);
		ASSERT_EQ(wait_program(pid, 30), 0);
		std::string text = box.read("out.txt");
		EXPECT_EQ(text.rfind("Usage: velmora-installer [options] [--] [DESTINATION]\n", 0), 0u) << flag;
		EXPECT_NE(text.find("\nUsage: Velmora [options...]\n"), std::string::npos) << flag; // the shared flags follow
	}
	// With all, the listing must be exactly one command line with its description; with the prefix
	// sim/ only the next level under it is listed, here the single group operation/.
	pid_t pid = start_program(program_path("velmora-installer"), {"--cmnds=all"}, out);
	ASSERT_EQ(wait_program(pid, 30), 0);
	EXPECT_EQ(box.read("out.txt"), "sim/operation/none                                 Do nothing at all!\n");
	pid = start_program(program_path("velmora-installer"), {"--cmnds=sim/"}, out);
	ASSERT_EQ(wait_program(pid, 30), 0);
	EXPECT_EQ(box.read("out.txt"), "operation/\n");
}

// What a user types wrong is said at once, before any window or log.
TEST_F(program_test, usage_errors_and_a_missing_display_end_with_code_2)
{
	// Each case gives the arguments, the expected exit code and a text that must appear anywhere
	// in the output; c.args[0] in the failure message relies on every case having at least one
	// argument.
	struct case_struct {
		std::vector<std::string> args;
		int code;
		const char* text;
	} cases[] = {
		{{"--unatended"}, 2, "velmora-installer: unknown option --unatended (did you mean --unattended?)\n"},
		{{"/games/a", "/games/b"}, 2, "velmora-installer: too many words: '/games/a' '/games/b'"},
		{{box.path("games")}, 2, "velmora-installer: no display: use --unattended"},
		{{"--version"}, 0, "velmora-installer Velmora 9.00 Beta-25\n"},
	};
	for (const case_struct& c : cases) {
		pid_t pid = start_program(program_path("velmora-installer"), c.args, out);
		EXPECT_EQ(wait_program(pid, 30), c.code) << c.args[0];
		EXPECT_NE(box.read("out.txt").find(c.text), std::string::npos) << box.read("out.txt");
	}
	// None of the four runs may create the default log, so these messages come before logging
	// starts.
	EXPECT_FALSE(box.exists("home/Desktop/Log.txt"));
}

TEST_F(program_test, the_log_goes_where_the_command_line_names_it)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	pid_t pid = start_program(program_path("velmora-installer"), {"--log=" + box.path("logs/run.txt")}, out);
	// The dvd_path line marks the end of startup; SIGTERM is sent only after it, and exit code 0
	// shows the signal leads to an orderly end. The default Desktop log must not appear when --log
	// names another file.
	EXPECT_TRUE(wait_for_text(box.path("logs/run.txt"), "After searching, I think that dvd_path=", 60)) << box.read("out.txt");
	kill(pid, SIGTERM);
	EXPECT_EQ(wait_program(pid, 30), 0);
	EXPECT_FALSE(box.exists("home/Desktop/Log.txt"));
}

TEST_F(program_test, headless_start_writes_the_log_and_ends_in_order_on_sigterm)
{
	setenv("SDL_VIDEODRIVER", "offscreen", 1); // a driver that asks for the offscreen window may run without a display
	pid_t pid = start_program(program_path("velmora-installer"), {}, out);
	// ASSERT stops the test here, so the later checks never read a log that was not written.
	ASSERT_TRUE(wait_for_text(log, "After searching, I think that dvd_path=", 60)) << box.read("out.txt");
	kill(pid, SIGTERM);
	ASSERT_EQ(wait_program(pid, 30), 0);
	std::string text = box.read("home/Desktop/Log.txt");
	// A prefix test on the header; the fragments below need only appear somewhere, and the folder
	// lines tie each program folder to a path inside the sandbox.
	EXPECT_EQ(text.rfind("log.txt for Velmora 9.00 Beta-25 Installer 90025 compiled on ", 0), 0u);
	for (const std::string& line :
	     {std::string("This log file is generated automatically by Quorvik applications"), std::string("\nCPU type: "),
	      std::string("\nPhysical Memory: "), std::string("\nCPU 0: "), std::string("\nKestava folder:'', case sensitive=0\n\n"),
	      std::string("CPU count        : "), "os_dir_this_app\t\t=" + std::string(VELMORA_BIN_DIR) + "/\n",
	      "os_dir_desktop\t\t=" + box.path("home/Desktop/\n"), "os_dir_default_apps\t=" + box.path("home/\n"),
	      "os_dir_temp\t\t\t=" + box.path("tmp/\n"), "os_dir_prefs\t\t\t=" + box.path("home/.config/\n\n"),
	      "dest_dir_path=" + box.path("home/Velmora 9/\n")})
		EXPECT_NE(text.find(line), std::string::npos) << line;
	// Guards the substr below: 25 is exactly the length of "Clean exit from threads.\n", so the
	// log must end with that line.
	EXPECT_GE(text.size(), 25u);
	EXPECT_EQ(text.substr(text.size() - 25), "Clean exit from threads.\n");
}

// Frames that follow each other without waiting (_use_max_cpu) on software OpenGL, whose swap does not
// wait for the frame: the memory at rest stays where it was after the first moments.
TEST_F(program_test, memory_at_rest_stays_flat_when_frames_follow_each_other)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "AddressSanitizer holds freed memory back in its quarantine, so the resident size grows by design";
#endif
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	pid_t pid = start_program(program_path("velmora-installer"), {"--fps_test", "--pref:_use_max_cpu=1"}, out);
	ASSERT_TRUE(wait_for_text(log, "After searching, I think that dvd_path=", 60)) << box.read("out.txt");
	// The pause lets startup allocations settle before the first sample; growth is then measured
	// over the next 4 s.
	std::this_thread::sleep_for(std::chrono::seconds(1));
	long settled = resident_kb(pid);
	std::this_thread::sleep_for(std::chrono::seconds(4));
	long later = resident_kb(pid);
	kill(pid, SIGTERM);
	EXPECT_EQ(wait_program(pid, 30), 0);
	// A zero sample would let the difference check pass for the wrong reason.
	EXPECT_GT(settled, 0);
	// The limit is 32 * 1024 kB, that is 32 MiB of growth in 4 s.
	EXPECT_LT(later - settled, 32 * 1024) << "from " << settled << " kB to " << later << " kB in 4 s";
}

TEST_F(program_test, a_log_that_cannot_be_written_does_not_stop_the_program)
{
	// A file beneath Log.txt makes Log.txt a folder, so the log file cannot be opened at that
	// path.
	box.write("home/Desktop/Log.txt/blocker", "");
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	pid_t pid = start_program(program_path("velmora-installer"), {}, out);
	// No log marker can be awaited here, so a fixed pause comes first; exit code 0 shows the
	// program was still running and ended in order.
	std::this_thread::sleep_for(std::chrono::seconds(2));
	kill(pid, SIGTERM);
	EXPECT_EQ(wait_program(pid, 30), 0);
}

} // namespace
