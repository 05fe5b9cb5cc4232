#pragma once
// The command line as one text: the arguments are quoted so that the text splits back into the same
// words, blanks inside one included.
#include <string>
#include <vector>

// The arguments joined by blanks, each in double quotes, with `"` and `\` escaped by a backslash.
std::string sys_join_args(int argc, const char* const* argv);
// The words of a command line: blanks separate them except inside double quotes, and a backslash makes
// a following `"` or `\` part of the word.
std::vector<std::string> sys_split_args(const char* text);
// A windowed program started from a console prints there (Windows); elsewhere nothing to do.
void sys_use_parent_console();
