#pragma once
// The install engine: carries out the decisions of choose_files, one file per stream and call,
// from the install disc or, in the network build, downloaded from the mirrors; then removes the
// folders its deletions emptied and may rename the installation folder after the installation's name.
#include <string>
#include <vector>

#include "installer/core/directory.h"
#include "io/files.h"

// The transfer schedule.
class install_schedule_class {
public:
	int next_history = 0;          // the next history to hand to a stream
	int dir_done = 0;           // every history has been handled
	int stream_active[4] = {};
	int stream_waiting[4] = {}; // the stream needs a new history before its next step
	int stream_index[4] = {};   // the history each stream works on
	float star_time = 0;        // frame_clock.real_time when the installation started
	float file_down = 0;        // kilobytes of downloads in flight
	float comp_down = 0;        // kilobytes (down_size) of the files installed so far
	float totl_disk = 0;        // kilobytes (disk_size) of the files installed so far
};

extern install_schedule_class install_schedule;

// The archive a server sent that could not be installed, while install_state.got_404 tells of it: the
// screens say so rather than blame the connection. An empty server after a download that failed.
struct rejected_archive_struct {
	std::string server, path, reason;
};
extern rejected_archive_struct rejected_archive;

// Starts the schedule over: the first stream (two when updating) waits for the first history.
// Downloads still in flight are ended and their temporary archives removed.
void reset_schedule();
// A destination named the installer's way that does not exist, beside the folder an earlier run renamed
// it to after the disc (install_state.install_name), becomes that folder: the same command finds its installation.
void follow_renamed_install();
// One step of every active stream. 1 when the installation is finished (after the clean-up),
// otherwise install_state.got_failed_install.
int grab_files();
// How many streams a transfer rate (kilobytes per second) deserves, before the preference and the
// build's own limit are applied.
int streams_for_rate(float rate);
