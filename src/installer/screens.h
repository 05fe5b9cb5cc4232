#pragma once
// The installer screen: its step machine, what it shows, and the reading and examining display.
#include <string>

// The screens' layout and what they last showed: one object, reset as a whole by the tests.
struct screen_state_struct {
	float text_x = 144;
	float base_x1 = 132, base_x2 = 1016;
	int informed = 0;         // the completion notice was shown
	int agreed = 0;           // the licence was accepted
	std::string ready_note;   // why the last Install came to nothing (the licence declined, the question cancelled)
	int disk_space_avail = 1;
	std::string unwritable;   // why the destination cannot be written, empty when it can
	float totl_inst_rat = 0;
	float tot_availabl = -1;
	float tot_disk_req = 0;
	std::string tot_availabl_str, tot_disk_req_str;
	std::string dir_path, dir_path_path; // the directory file in the temporary folder, and that folder
	std::string shown_status, shown_lines[3]; // the status line and message lines of the last frame
};
extern screen_state_struct screen_state;

// The Install button may be used: the comparison is done, something is to install, it fits and the
// destination can be written.
int install_enabled();
// What a click on the enabled Install button does: folders, licence, and the choice of files.
void press_install();

// Free space counts as enough only when it is more than the need.
int disk_space_sufficient(float availabl, float need);
// The filled part of the progress bar for the installed fraction: none up to 2 %; else its centre (on an
// even unit) and its width (a multiple of 4).
bool progress_fill(float rat, float& centre, float& width);
// The percentage with one decimal and an integer part at least two wide (" 0.0", "100.0").
std::string percent_text(float rat);
// The remaining time at the rate stream 0 has kept so far, e.g. "3 minutes".
std::string remaining_time_text(int files, int position, float elapsed);
// Draws the reading or examining progress box and shows it at once.
void draw_dir_progress(float fill, const std::string& message1, const std::string& message2, const std::string& rel_path_exp);
// Registers the screens as the listener of the installation's progress (install_progress).
void screens_register_progress();
// Shows on the screen, for a moment or until input comes, that the installation was stopped; nothing
// without a window.
void show_interrupted(const std::string& line);
