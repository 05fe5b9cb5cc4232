/*
 * Holds the command table, built from default_commands into parallel vectors indexed by command
 * number. It lists names under a slash path for folder listings and the command line.
 */
#include "shell/commands.h"

#include <algorithm>
#include <cstdio>

#include "io/files.h"

const std::vector<prebuilt_command> default_commands = {
	{"cmnd_nothing", "sim/operation/none", "Do nothing at all!", 3, 0, 0},
};

cmnd_class cmnd;

cmnd_class::cmnd_class()
{
	for (const prebuilt_command& p : default_commands) {
		cmnd_enums.push_back(p.def_cmnd_enums);
		cmnd_names.push_back(p.def_cmnd_names);
		cmnd_descs.push_back(p.def_cmnd_descs);
		cmnd_type.push_back(p.def_cmnd_type);
		// Each command starts with a press count of 0.
		cmnd_down.push_back(0);
	}
	// Folder listings of type 21 list the commands like files.
	opensave_command_lister = [](const std::string& path, std::vector<std::string>& out) {
		cmnd.get_cmds_in_path(path, out);
	};
}

int cmnd_class::get_cmnd_by_name(const std::string& name) const
{
	auto it = std::find(cmnd_names.begin(), cmnd_names.end(), name);
	// An unknown name also gives 0, the index of the first command.
	return it == cmnd_names.end() ? 0 : int(it - cmnd_names.begin());
}

void cmnd_class::get_cmds_in_path(const std::string& path, std::vector<std::string>& out) const
{
	out.clear();
	for (const std::string& name : cmnd_names) {
		if (name.compare(0, path.size(), path) != 0) continue;
		size_t slash = name.find('/', path.size());
		// The slash is kept, so folders end in '/'. With path "sim/" and the name
		// "sim/operation/none" the part is "operation/"; with path "sim/operation/" it is "none".
		std::string part = name.substr(path.size(), slash == std::string::npos ? std::string::npos : slash - path.size() + 1);
		// Commands that share a folder give its part once.
		if (std::find(out.begin(), out.end(), part) == out.end()) out.push_back(part);
	}
	std::sort(out.begin(), out.end());
}

void cmnd_class::print_listing(const std::string& path) const
{
	if (path == "all") {
		for (size_t c = 0; c < cmnd_names.size(); ++c) printf("%-50s %s\n", cmnd_names[c].c_str(), cmnd_descs[c].c_str());
	} else {
		std::vector<std::string> found;
		get_cmds_in_path(path, found);
		for (const std::string& s : found) printf("%s\n", s.c_str());
	}
	fflush(stdout);
}
