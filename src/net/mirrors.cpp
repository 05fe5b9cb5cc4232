/*
 * Finds the mirror list, reads it, and picks a server from it. read_mirror_list locates the file
 * through server_list_path and maps it. parse_list checks the file's header and reads one SERVER
 * entry at a time through read_entry, stopping at the first fault, which comes back with its line
 * number and the file's path. On any fault the list is left empty. choose_server depends only on
 * the entry count.
 */
#include "net/mirrors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "io/files.h"
#include "io/mapped_text.h"
#include "net/http.h"
#include "platform/sys_files.h"
#include "runtime/cmdline.h"

static const char list_name[] = "servers.txt";
static const int list_version = 900;

std::string server_list_path()
{
	std::string named = cmdline.get_option("--servers");
	set_path_to_right_dirchars(named);
	if (!named.empty()) return named;
	// The folders are tried in order, and the first whose servers.txt has any status other than
	// missing wins; with neither, the program folder's copy is returned whether or not it exists.
	const std::string places[] = {sys_prefs_folder() + "velmora/", sys_system_prefs_folder()};
	for (const std::string& folder : places) {
		sys_status_struct st;
		if (file_status(folder + list_name, st) == 0 && st.kind != sys_kind::missing) return folder + list_name;
	}
	return sys_program_folder() + list_name;
}

// The number of the line under the cursor; CR LF, LF, CR and NUL each end a line.
static int line_number(const xmap_class& list)
{
	int number = 1;
	for (const char* c = list.mBegin; c < list.mCrt; ++c)
		if (*c == '\n' || *c == 0 || (*c == '\r' && (c + 1 == list.mEnd || c[1] != '\n'))) ++number;
	return number;
}

// One "SERVER host[:port] /path/ description" line; an empty text when it is sound, else the problem.
static std::string read_entry(xmap_class& list, mirror_struct& entry)
{
	std::string where = "line " + std::to_string(line_number(list)) + ": ";
	bool keyword = list.match_word("SERVER");
	entry.name = list.read_token();
	entry.path = list.read_token();
	entry.desc = list.read_rest();
	// For a description of blanks alone, find_last_not_of gives npos, npos + 1 wraps to 0 and
	// everything is erased, so the check below rejects it.
	entry.desc.erase(entry.desc.find_last_not_of(" \t") + 1);
	list.skip_eol();
	if (!keyword || entry.desc.empty()) return where + "expected SERVER <host[:port]> </path prefix/> <description>";
	std::string host;
	unsigned short port;
	if (host_field(entry.name).find_first_of("/\\") != std::string::npos || !split_server(entry.name, host, port) ||
	    host.empty())
		return where + "the server " + entry.name +
		       " must be a host name or [IPv6 address], optionally after https:// and with :port (1 to 65535), "
		       "without other slashes";
	if (entry.path.front() != '/' || entry.path.back() != '/')
		return where + "the path prefix " + entry.path + " must begin and end with /";
	return "";
}

static std::string parse_list(xmap_class& list, std::vector<mirror_struct>& entries)
{
	static const int versions[] = {list_version, 0};
	if (!list.check_file(bin_code_text, versions, "SERVERS", nullptr))
		return "it must begin with the lines I, 900 version and SERVERS";
	while (list.mCrt < list.mEnd) {
		mirror_struct entry;
		std::string problem = read_entry(list, entry);
		if (!problem.empty()) return problem;
		entries.push_back(entry);
	}
	if (entries.empty()) return "it lists no server";
	if (entries.size() > max_servers) return "it lists more than " + std::to_string(max_servers) + " servers";
	return "";
}

std::string read_mirror_list(std::vector<mirror_struct>& out)
{
	out.clear();
	std::string path = server_list_path();
	xmap_class list(path);
	if (!list.mBegin) return "The server list " + path + " could not be read.";
	std::string problem = parse_list(list, out);
	if (problem.empty()) return "";
	out.clear();
	return "The server list " + path + " is not valid: " + problem + ".";
}

int choose_server(int count)
{
	// A uniform value in 0..1 from the runtime's generator, whatever its range on this system.
	float x = float(rand()) / float(RAND_MAX);
	// Raising x to 1.5 bunches picks at the low end: with count 4, pick stays below 2 while x^1.5
	// < 0.5, that is x < 0.63, so about 63% of draws go to the first two entries; x = 1 gives
	// count, which the clamp turns into count - 1.
	int pick = int(float(count) * std::pow(x, 1.5f));
	return std::clamp(pick, 0, std::max(count - 1, 0));
}
