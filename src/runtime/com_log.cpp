/*
 * Keeps the log xer. The main thread writes to the file itself. Any other thread, once threads are
 * set up, writes into a thread_local string stream, which xer_take_held returns and empties.
 * xer_open empties the file, makes it unbuffered with fixed-point numbers, and sets the crash log
 * folder beside it.
 */
#include "runtime/com_log.h"

#include <sstream>

#include "runtime/HL_THREAD.h"
#include "runtime/UTL_Debug.h"

std::ofstream xer;
std::string xer_path;

static std::ostringstream& held_log()
{
	thread_local std::ostringstream held = [] {
		std::ostringstream s;
		s << std::fixed;
		return s;
	}();
	return held;
}

std::ostream& xer_here()
{
	if (THREAD_is_inited() && !THREAD_is_main_thread()) return held_log();
	return xer;
}

std::string xer_take_held()
{
	std::string text = held_log().str();
	held_log().str("");
	return text;
}

void xer_open(const std::string& path)
{
	xer_path = path;
	xer.open(xer_path, std::ios::out | std::ios::trunc);
	xer << std::fixed << std::unitbuf;
	UTL_set_crash_log_folder(xer_folder());
}

// With no '/', rfind gives npos, and npos + 1 wraps to 0, so the folder is empty.
std::string xer_folder() { return xer_path.substr(0, xer_path.rfind('/') + 1); }
