#include "runtime/com_log.h"

#include <sstream>

#include "runtime/HL_THREAD.h"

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
}
