#pragma once
// The command line: its option words ("--flag" or "--flag=value") as a map to their values, and the
// words that are not options. The program adds its own usage text and options to the shared flags.
#include <map>
#include <string>
#include <utility>
#include <vector>

class UTL_cmdline {
public:
	std::map<std::string, std::string> options;
	std::vector<std::string> args; // the words that are not options, in order

	// What the program adds before init_win: its usage, which -h shows before the shared flags, the
	// options it reads (a name ending in ':' stands for every option that begins with it), and how
	// many other words it takes.
	std::string program_usage;
	std::string version_details; // lines --version prints after the version
	std::vector<std::string> program_options;
	size_t max_args = 0;
	// Options that bring another one with them (an option, the one it brings), as if both were given.
	std::vector<std::pair<std::string, std::string>> implied_options;

	// Takes the words of the command line (see sys_split_args). "--" ends the options. -h, --help and
	// --version are answered here; an unknown option or too many words end the program with code 2.
	void init_win(const char* cmdline);
	void init_common();
	// Writes the options to the log, one a line, as they were given.
	void log_options() const;
	int has_option(const char* in_arg) const;
	std::string get_option(const char* in_arg) const;

private:
	std::vector<std::pair<std::string, std::string>> given;
	bool is_known(const std::string& key) const;
	std::string closest_known(const std::string& key) const;
};

extern UTL_cmdline cmdline;

// True when the text holds a control character (a new line, a tab, ...): such a value could change
// the shape of the line-based files it is written to, so no setting may hold one.
bool holds_control_character(const std::string& text);
// The text with its control characters written as \n, \t or \xNN, for a message.
std::string escape_control_characters(const std::string& text);

