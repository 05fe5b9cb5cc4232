/*
 * Chooses where diagnostics go. The main thread, and every thread before THREAD_init, writes
 * straight to diag_log. Other threads write into a held stream of their own, kept in a
 * per_thread_class slot, whose text diag_log_take_held returns and empties.
 */
#include "runtime/diag_log.h"

#include <sstream>

#include "runtime/per_thread.h"
#include "runtime/worker_pool.h"
#include "platform/sys_crash.h"

std::ofstream diag_log;
std::string diag_log_path;

static per_thread_class<std::ostringstream> held_logs;

static std::ostringstream& held_log()
{
	std::ostringstream& held = held_logs.get();
	// The slot's stream is default-constructed, so fixed notation is set here on every access.
	held.setf(std::ios::fixed, std::ios::floatfield);
	return held;
}

std::ostream& diag_log_here()
{
	if (THREAD_is_inited() && !THREAD_is_main_thread()) return held_log();
	return diag_log;
}

std::string diag_log_take_held()
{
	std::string text = held_log().str();
	held_log().str("");
	return text;
}

void diag_log_open(const std::string& path)
{
	diag_log_path = path;
	// The same bytes on every system: lines end with '\n' on Windows too, as its editors read them.
	diag_log.open(diag_log_path, std::ios::out | std::ios::trunc | std::ios::binary);
	diag_log << std::fixed << std::unitbuf;
	UTL_set_crash_log_folder(diag_log_folder(), diag_log_path);
}

// With no '/' or no path yet, rfind gives npos, and npos + 1 wraps to 0, giving an empty folder.
std::string diag_log_folder() { return diag_log_path.substr(0, diag_log_path.rfind('/') + 1); }
