/*
 * Joins arguments into one command line and splits it back, so splitting a joined line gives the
 * same words.
 */
#include "platform/sys_args.h"

#include <cctype>

std::string sys_join_args(int argc, const char* const* argv)
{
	std::string line;
	for (int i = 0; i < argc; ++i) {
		if (i > 0) line += ' ';
		line += '"';
		for (const char* c = argv[i]; *c; ++c) {
			if (*c == '"' || *c == '\\') line += '\\';
			line += *c;
		}
		line += '"';
	}
	return line;
}

std::vector<std::string> sys_split_args(const char* text)
{
	std::vector<std::string> words;
	std::string word;
	bool in_word = false, quoted = false;
	for (const char* p = text ? text : ""; *p; ++p) {
		if (!quoted && std::isspace((unsigned char)*p)) {
			if (in_word) words.push_back(word);
			word.clear();
			in_word = false;
			continue;
		}
		in_word = true;
		// Quotes only toggle: a"b c"d is the single word ab cd, and "" alone still gives an empty
		// word.
		if (*p == '"') quoted = !quoted;
		else if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) word += *++p;
		else word += *p;
	}
	if (in_word) words.push_back(word);
	return words;
}
