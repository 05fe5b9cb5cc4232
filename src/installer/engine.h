#pragma once
// The install engine: carries out the decisions of choose_files, one file per stream and call,
// from the install disc or, in the network build, downloaded from the mirrors; then removes the
// folders its deletions emptied and may rename the installation folder after the installation's name.
#include <string>
#include <vector>

#include "installer/directory.h"
#include "io/IO_UTILS.h"

// The transfer schedule.
class next_class {
public:
	int next_index = 0;         // the next history to hand to a stream
	int dir_done = 0;           // every history has been handled
	int stream_active[4] = {};
	int stream_waiting[4] = {}; // the stream needs a new history before its next step
	int stream_index[4] = {};   // the history each stream works on
	float star_time = 0;        // xtim.real_time when the installation started
	float file_down = 0;        // kilobytes of downloads in flight
	float comp_down = 0;        // kilobytes (down_size) of the files installed so far
	float totl_disk = 0;        // kilobytes (disk_size) of the files installed so far
};

extern next_class next;

// The archive a server sent that could not be installed, while stg.got_404 tells of it: the screens
// say so rather than blame the connection. An empty server after a download that failed.
struct rejected_archive_struct {
	std::string server, path, reason;
};
extern rejected_archive_struct rejected_archive;

// The manifest paths of the files an unattended run gave up on: no server delivered them in the rounds
// it allows (--retries). Kept until the next installation starts.
extern std::vector<std::string> files_given_up;

// Starts the schedule over: the first stream (two when updating) waits for the first history.
// Downloads still in flight are ended and their temporary archives removed.
void reset_next();
// A destination named the installer's way that does not exist, beside the folder an earlier run renamed
// it to after the disc (install_name), becomes that folder: the same command finds its installation.
void follow_renamed_install();
// One step of every active stream. 1 when the installation is finished (after the clean-up),
// otherwise stg.got_failed_install.
int grab_files();
// How many streams a transfer rate (kilobytes per second) deserves, before the preference and the
// build's own limit are applied.
int streams_for_rate(float rate);

// What the progress display last showed while reading (0) and while examining (1).
struct dir_progress_struct {
	float fill = 0; // filled fraction of the bar, 0.04 to 1
	std::string message1, message2, rel_path_exp;
	int shown = 0; // how many times it has been shown
	int drawn = 0; // how many of those were drawn: at most 30 a second
};
extern dir_progress_struct dir_progress[2];

// Shows how far reading (call type 0) or examining (call type 1) has come: d between d1 and d2.
// Closing the window meanwhile sets app_done, and the reading or examining stops.
void dir_progress_bar(float d1, float d, float d2, int call_type, const std::string& message1,
                      const std::string& rel_path_exp);
