// Alerts under --fps_test, the integer formatter, and the orderly end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "runtime/cmdline.h"
#include "runtime/source_place.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "shell/alert_display.h"
#include "support/sandbox.h"

namespace {

// Each case gives the number, the minimum digit count, whether a non-negative number gets a plus
// sign, and the text expected; INT_MIN and INT_MAX check the extremes.
TEST(int_to_str, pads_signs_and_handles_extremes)
{
	struct case_struct {
		int num, min_digits, show_plus;
		const char* text;
	} cases[] = {
		{7, 1, 0, "7"},         {7, 2, 0, "07"},         {7, 1, 1, "+7"},  {-42, 3, 0, "-042"},
		{5, 3, 0, "005"},       {1234567890, 1, 0, "1234567890"},          {0, 1, 0, "0"},
		{0, 1, 1, "+0"},        {3, 12, 0, "0000000003"}, {INT_MIN, 1, 0, "-2147483648"},
		{INT_MAX, 1, 1, "+2147483647"},
	};
	for (const case_struct& c : cases) {
		char buf[32];
		int_to_str(c.num, buf, c.min_digits, c.show_plus);
		// Streaming the number and digit count names the failing case.
		EXPECT_STREQ(buf, c.text) << c.num << " " << c.min_digits;
	}
}

class fps_alert_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		diag_log_open(box.path("Log.txt"));
		cmdline.options["--fps_test"] = "";
		// Working from the sandbox root lets box.exists find stack_crawl.txt, which the alert
		// writes by relative name.
		ASSERT_EQ(chdir(box.root.c_str()), 0);
	}
	sandbox_class box;
};

TEST_F(fps_alert_test, a_notice_is_only_logged_and_the_program_goes_on)
{
	const auto here = source_place::current();
	raise_alert(0, "a", "b", "", "d", t_alert, here);
	diag_log.flush();
	// An empty third line still takes its own newline, and the location line carries the line
	// number taken just before the call.
	EXPECT_EQ(box.read("Log.txt"), "a\nb\n\nd\n(alert_display_test line " + std::to_string(here.line()) + ")\n");
	EXPECT_FALSE(box.exists("stack_crawl.txt"));
}

TEST_F(fps_alert_test, a_fatal_alert_appends_a_stack_crawl_and_exits_with_1)
{
	// Seeding the crawl file shows that a fatal alert appends to it rather than replacing it.
	box.write("stack_crawl.txt", "earlier run\n");
	const auto here = source_place::current();
	// EXPECT_EXIT runs the alert in a child process; the checks below read the files that child
	// left behind.
	EXPECT_EXIT(raise_alert(0, "gone", "", "", "", t_exit, here), ::testing::ExitedWithCode(1), "");
	EXPECT_EQ(box.read("stack_crawl.txt").rfind("earlier run\n", 0), 0u);
	EXPECT_NE(box.read("Log.txt").find("gone\n\n\n\n" + alert_where(here) + "\n"), std::string::npos);
}

TEST(alert, before_opengl_a_notice_goes_to_a_message_box_and_the_log)
{
	// With DISPLAY removed, the message box text is expected on stderr, which is captured below.
	unsetenv("DISPLAY");
	sandbox_class box;
	diag_log_open(box.path("Log.txt"));
	shell_register_alerts();
	testing::internal::CaptureStderr();
	const auto here = source_place::current();
	raise_alert(0, "first", "second", "", "", t_alert, here);
	std::string box_text = testing::internal::GetCapturedStderr();
	EXPECT_NE(box_text.find("Kestava Message\n\nfirst\n\nsecond\n\n\n\n"), std::string::npos);
	diag_log.flush();
	EXPECT_NE(box.read("Log.txt").find("\nfirst\nsecond\n\n\n" + alert_where(here) + "\n"), std::string::npos);
	// in_alert must be back to zero once the notice returns.
	EXPECT_EQ(in_alert, 0);
}

} // namespace
