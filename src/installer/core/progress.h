#pragma once
// How the installation's logic reports to what drives it: the window's screens, the unattended driver
// or a test. The logic never draws; the driver registers what it wants to hear in `install_progress`.
// Until something is registered the logic runs silently and is never asked to stop.
#include <string>

// What the reading of the directory file (stage 0) and the examination (stage 1) last reported.
struct dir_progress_struct {
	float fill = 0; // filled fraction of the bar, 0.04 to 1
	std::string message1, message2, rel_path_exp;
	int shown = 0; // how many times it has been reported
	int drawn = 0; // how many of those the window drew: at most 30 a second
};
extern dir_progress_struct dir_progress[2];

struct install_progress_struct {
	// Reading (stage 0) or examining (stage 1) has come to `p`.
	void (*show)(int stage, dir_progress_struct& p) = nullptr;
	// True once the user has asked the program to end: reading and examining stop.
	bool (*stop_requested)() = nullptr;
	// The program should end after this frame (the directory file needs a newer installer).
	void (*end_program)() = nullptr;
	// Opens a web page for the user.
	void (*open_address)(const std::string& url) = nullptr;
	// Rounds over every server before a file is given up; 0 (or none registered) never gives up.
	int (*retry_rounds)() = nullptr;
};
extern install_progress_struct install_progress;

// Reports how far reading (stage 0) or examining (stage 1) has come: d between d1 and d2.
void dir_progress_bar(float d1, float d, float d2, int stage, const std::string& message1,
                      const std::string& rel_path_exp);
bool install_stop_requested();
