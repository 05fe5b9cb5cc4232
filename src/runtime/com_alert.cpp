/*
 * Raises an alert made of four text lines. On a worker thread, once the thread layer is set up,
 * the alert is handed over as an exception to be reported by the main thread. Otherwise it is
 * logged to xer, and shown through alert_shell.show when a panel function is set and the run is
 * not a frame-rate test or unattended. in_alert marks an alert that is being shown, so a second
 * alert raised meanwhile is passed to the panel as recursive and then ends the program. An
 * exit-type alert also appends a stack crawl beside the log.
 */
#include "runtime/com_alert.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runtime/HL_THREAD.h"
#include "runtime/UTL_Debug.h"
#include "runtime/UTL_cmdline.h"
#include "runtime/UTL_memory.h"
#include "runtime/com_log.h"

stls_class stls;
int in_alert = 0;
alert_shell_struct alert_shell;

static void append_stack_crawl()
{
	// The crawl file is opened for appending, so crawls from earlier exit alerts of the run are
	// kept. A failed open skips the crawl.
	FILE* f = fopen((xer_folder() + "stack_crawl.txt").c_str(), "a");
	if (!f) return;
	UTL_dump_stack(f, nullptr, nullptr);
	fclose(f);
}

static void log_alert(const std::string& s1, const std::string& s2, const std::string& s3, const std::string& s4,
                      const std::string& where)
{
	xer << s1 << "\n" << s2 << "\n" << s3 << "\n" << s4 << "\n" << where << "\n";
	xer.flush();
}

void __MACIBM_alert(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                    const std::string& s4, int type, const char* file, int line)
{
	if (THREAD_is_inited() && !THREAD_is_main_thread()) {
		THREAD_send_exception(exce_class(s1, s2, s3, s4, file, line, type));
		return;
	}
	char num[16];
	int_to_str(line, num, 1, 0);
	std::string where = std::string("(") + file + " line " + num + ")";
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
	// The old value is read before it is set, so an alert raised from inside alert_shell.show sees
	// 1 and is shown as recursive.
	int recursive_error = in_alert;
	in_alert = 1;
	alert_shell.show(close_to, s1, s2, s3, s4, type, where, recursive_error);
	if (type == t_exit || type == t_alert || recursive_error) {
		dump_mem_stats("This is the dump_mem_stats call from the following code: if(type==t_exit || type == t_alert || recursive_error)");
		xer << "\n";
		log_alert(s1, s2, s3, s4, where);
	}
	// A recursive alert or an exit alert ends the process with _exit. This skips static
	// destructors and atexit handlers, so alert_shell.finish is the only cleanup that runs.
	if (type == t_exit || recursive_error) {
		if (alert_shell.finish) alert_shell.finish(0);
		_exit(1);
	}
	// Reached only when the program goes on, so the next alert is not taken as recursive.
	in_alert = 0;
}

void int_to_str(int num, char* str, int min_digits, int show_plus)
{
	char* p = str;
	// Widened to long long, so negating INT_MIN does not overflow.
	long long mag = num;
	if (num < 0) {
		*p++ = '-';
		mag = -mag;
	} else if (show_plus) {
		*p++ = '+';
	}
	char digits[16];
	int n = 0;
	// Digits are collected least significant first and reversed below. The do-while gives "0" for
	// zero.
	do {
		digits[n++] = char('0' + mag % 10);
		mag /= 10;
	} while (mag > 0 && n < 10);
	// Zero padding goes up to at most 10 digits: num 7 with min_digits 3 gives "007". A sign, 10
	// digits and the terminator need 12 characters in str.
	if (min_digits > 10) min_digits = 10;
	while (n < min_digits) digits[n++] = '0';
	while (n > 0) *p++ = digits[--n];
	*p = 0;
}
