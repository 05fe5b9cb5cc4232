/*
 * Routes each alert. One raised off the main thread is passed on with THREAD_send_exception. With
 * --fps_test, --unattended or no registered show, it is only logged. Otherwise alert_shell shows
 * it, serious or recursive alerts are also logged with a memory dump, and t_exit or a recursive
 * alert ends the program. Places in the source and integers are formatted here too.
 */
#include "runtime/alert.h"
#include "runtime/source_place.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/worker_pool.h"
#include "platform/sys_crash.h"
#include "runtime/cmdline.h"
#include "runtime/memory_report.h"
#include "runtime/diag_log.h"

alert_texts_class alert_texts;
int in_alert = 0;
alert_shell_struct alert_shell;

static void append_stack_crawl()
{
	// The crawl is appended to stack_crawl.txt in the log folder, and skipped quietly when that
	// file cannot be opened.
	FILE* f = fopen((diag_log_folder() + "stack_crawl.txt").c_str(), "a");
	if (!f) return;
	UTL_dump_stack(f, nullptr, nullptr);
	fclose(f);
}

static void log_alert(const std::string& s1, const std::string& s2, const std::string& s3, const std::string& s4,
                      const std::string& where)
{
	diag_log << s1 << "\n" << s2 << "\n" << s3 << "\n" << s4 << "\n" << where << "\n";
	diag_log.flush();
}

std::string alert_unit(const source_place& where)
{
	std::string unit = where.file_name();
	// npos + 1 wraps to 0, so a name with no '/' is kept whole; "src/runtime/alert.cpp" becomes
	// "alert".
	unit.erase(0, unit.find_last_of('/') + 1);
	return unit.substr(0, unit.find('.'));
}

std::string alert_where(const source_place& where)
{
	return "(" + alert_unit(where) + " line " + std::to_string(where.line()) + ")";
}

void raise_alert(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                 const std::string& s4, int type, source_place raised_at)
{
	// Only the main thread shows panels, so an alert from any other thread is sent over as an
	// exception and not shown here.
	if (THREAD_is_inited() && !THREAD_is_main_thread()) {
		THREAD_send_exception(exce_class(s1, s2, s3, s4, type, raised_at));
		return;
	}
	const std::string where = alert_where(raised_at);
	if (type == t_exit) append_stack_crawl();
	// A frame-rate test or an unattended run has nobody to confirm a panel: alerts are only logged
	// (and, unattended, shown on standard error).
	bool unattended = cmdline.has_option("--unattended");
	if (cmdline.has_option("--fps_test") || unattended || !alert_shell.show) {
		log_alert(s1, s2, s3, s4, where);
		if (unattended) fprintf(stderr, "%s\n%s\n%s\n%s\n", s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str());
		if (type == t_exit) exit(1);
		return;
	}
	// in_alert is still 1 when an alert is raised from inside show, so that inner call sees
	// recursive_error set and ends the program instead of nesting another panel.
	int recursive_error = in_alert;
	in_alert = 1;
	alert_shell.show(close_to, s1, s2, s3, s4, type, where, recursive_error);
	if (type == t_exit || type == t_alert || recursive_error) {
		dump_mem_stats("This is the dump_mem_stats call from the following code: if(type==t_exit || type == t_alert || recursive_error)");
		diag_log << "\n";
		log_alert(s1, s2, s3, s4, where);
	}
	if (type == t_exit || recursive_error) {
		if (alert_shell.finish) alert_shell.finish(0);
		// _Exit skips atexit handlers and static destructors, because finish has already done the
		// orderly part.
		std::_Exit(1);
	}
	in_alert = 0;
}

void int_to_str(int num, char* str, int min_digits, int show_plus)
{
	char* p = str;
	// long long keeps the negation of INT_MIN from overflowing. At most 10 digits are written and
	// padding stops at 10, so str needs room for a sign, 10 digits and the terminator. (7, 3, 1)
	// gives "+007".
	long long mag = num;
	if (num < 0) {
		*p++ = '-';
		mag = -mag;
	} else if (show_plus) {
		*p++ = '+';
	}
	char digits[16];
	int n = 0;
	do {
		digits[n++] = char('0' + mag % 10);
		mag /= 10;
	} while (mag > 0 && n < 10);
	if (min_digits > 10) min_digits = 10;
	while (n < min_digits) digits[n++] = '0';
	while (n > 0) *p++ = digits[--n];
	*p = 0;
}
