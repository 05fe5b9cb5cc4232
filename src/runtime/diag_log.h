#pragma once
// The diagnostics log Log.txt, which every layer writes to. The shell opens it at start-up and writes
// its header; before that, and in programs without a shell, writes go nowhere.
#include <fstream>
#include <ostream>
#include <string>

extern std::ofstream diag_log;         // the diagnostics log Log.txt
extern std::string diag_log_path;      // its full path once it is open; the crash handler appends to it

// The log for the calling thread. Log.txt belongs to the main thread: a worker writes into text
// of its own, which it hands over (diag_log_take_held) for the main thread to write.
std::ostream& diag_log_here();
std::string diag_log_take_held();

// Opens (and empties) the log at `path`, unbuffered, so that it is complete up to a crash or a kill.
// The crash log, the stack crawl and the memory log are written beside it from then on.
void diag_log_open(const std::string& path);
// The folder of the log with a trailing '/', or empty (the current folder) while none is open.
std::string diag_log_folder();

// The program's name and version as the log header and the HTTP client give them.
constexpr const char* app_version_text = "Velmora 9.00 Beta-25";
constexpr int app_version_num = 90025;
