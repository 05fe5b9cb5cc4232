#include "io_fixture.h"

#include <unistd.h>

#include <cstdlib>

#include "runtime/cmdline.h"
#include "runtime/diag_log.h"

void io_test::SetUp()
{
	cmdline.options.clear();
	cmdline.options["--fps_test"] = "";
	diag_log.close();
	diag_log.clear();
	diag_log_open(box.path("Log.txt"));
}

void io_test::TearDown()
{
	diag_log.close();
	cmdline.options.clear();
}

std::string io_test::log_text()
{
	diag_log.flush();
	return box.read("Log.txt");
}

void log_to_stderr()
{
	diag_log.close();
	diag_log.clear();
	diag_log_open("/dev/stderr");
	// A fatal alert leaves its stack trace in the current folder.
	if (chdir(getenv("TMPDIR")) != 0) abort();
}

void run_in(const sandbox_class& box, const std::string& rel, const std::string& command)
{
	ASSERT_EQ(run_shell("cd " + shell_quote(box.path(rel)) + " && " + command + " >/dev/null"), 0) << command;
}
