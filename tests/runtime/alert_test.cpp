// The stack crawl that a fatal alert leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <sstream>
#include <string>

#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "support/sandbox.h"

// Checks that a fatal alert, logged rather than shown because --fps_test is set, exits with code 1
// and appends a symbolised stack crawl to stack_crawl.txt beside the log. has_line_with finds a
// crawl entry by a function part and a source-file part on the same line.
static bool has_line_with(const std::string& text, const std::string& a, const std::string& b)
{
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
	return false;
}

// The crawl goes beside the log, wherever the program was started.
TEST(debug_alert, fatal_alert_appends_a_symbolised_crawl)
{
	sandbox_class box;
	char before[PATH_MAX];
	ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
	ASSERT_EQ(chdir(box.root.c_str()), 0);
	box.write("logs/stack_crawl.txt", "an earlier crawl\n");
	diag_log_open(box.path("logs/Log.txt"));
	cmdline.options["--fps_test"] = ""; // logs the alert instead of showing it

	EXPECT_EXIT(raise_alert(0, "gone", "", "", "", t_exit), testing::ExitedWithCode(1), "");

	cmdline.options.erase("--fps_test");
	diag_log.close();
	ASSERT_EQ(chdir(before), 0);
	// The log is in logs/ while the current folder is the sandbox root, so the crawl must follow
	// the log, not the working folder.
	EXPECT_FALSE(box.exists("stack_crawl.txt"));
	std::string crawl = box.read("logs/stack_crawl.txt");
	EXPECT_EQ(crawl.rfind("an earlier crawl\n  0) ", 0), 0u) << crawl;
	EXPECT_TRUE(has_line_with(crawl, ") raise_alert(", "(alert.cpp:")) << crawl;
	EXPECT_TRUE(has_line_with(crawl, "fatal_alert_appends_a_symbolised_crawl_Test::TestBody() + ", "(alert_test.cpp:"))
		<< crawl;
}
