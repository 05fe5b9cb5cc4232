#pragma once
// The installer's run state: where it stands (its step and the reading of the directory file), the
// folders it works with, the installation's name, the file the engine is on and the server list.
// One object, reset as a whole at the start of every run and in the tests.
#include <set>
#include <string>
#include <vector>

#include "net/mirrors.h"

// What the installer is doing; each change is logged by name.
enum class install_step { ready, installing, finished };
// How far the directory file has come; each change is logged by name.
enum class directory_stage {
	searching,  // looking for the disc (or the servers' directory file) once a second
	extracted,  // the directory file is in the temporary folder, not yet read
	unreadable, // it is not a directory file
	compared,   // read, and the destination examined against it
};
// What the engine does with the file it is on, for the progress display.
enum class file_action { deleting, installing, skipping, browsing };

const char* install_step_name(install_step step);
const char* directory_stage_name(directory_stage stage);

class install_state_class {
public:
	install_step step() const { return current_step; }
	directory_stage stage() const { return current_stage; }
	void set_step(install_step step);
	void set_stage(directory_stage stage);

	int download_os = 0;    // manifest operating-system code of the files to install
	int log_actions = 0;    // non-zero: the engine logs each file action
	int got_404 = 0;        // a download failed
	std::string refused_certificate; // why that download's server was not trusted; empty for other failures
	int got_failed_install = 0;
	int out_of_space = 0;   // the disk filled up during the installation
	int num_servers = 0;    // -1 also means the media's version file is not read yet
	int sel_server = 0;
	int tiles_chosen[18][36] = {};
	int tiles_on_disk[18][36] = {};
	file_action crnt_file_stat = file_action::deleting;
	float crnt_file_rat = 0;
	int rename_folder = 0;
	int stream_count = 0;
	int always_ask_dir = 0;
	float down_req = 0;     // kilobytes (of 1000 bytes) to transfer
	float disk_req = 0;     // kilobytes of disk space needed

	std::string dest_dir_path;  // the destination folder, ending with '/'
	std::string dvd_path;       // the disc's root, ending with '/'
	std::string temp_path;      // the run's private temporary folder, ending with '/'
	std::string install_name;   // the installation's name from the disc's marker file
	std::string crnt_file_name; // the archive the engine is on: its name, and its full path or address
	std::string crnt_file_path;
	std::string server_name[max_servers];
	std::string server_path[max_servers];
	std::string server_desc[max_servers];

	int this_install_has_exes = 0;          // a program file (os_type 1..3) is needed
	std::set<std::string> deleted_files;    // folders that held a deleted file, each ending with '/'
	int file_lines_read = 0;                // FILE lines read over the whole run, for the progress display
	int files_to_change = 0;                // files the examination found to install or delete
	int signatures_remembered = 0;          // files the examination took from the signature memory
	float next_check_time = -1.0f;          // frame_clock.real_time before which a disc search answers from found_thing
	int found_thing = 0;                    // the last disc search found a disc
	// The manifest paths of the files an unattended run gave up on: no server delivered them in the
	// rounds it allows (--retries). Kept until the next installation starts.
	std::vector<std::string> files_given_up;
	// Tries at the servers' directory file that failed (a busy server's answer with Retry-After is not
	// counted), and how many of those because it came but was refused (not the publisher's).
	int directory_tries_failed = 0, directory_tries_refused = 0;

private:
	install_step current_step = install_step::ready;
	directory_stage current_stage = directory_stage::searching;
};

extern install_state_class install_state;

extern const std::string no_install_name; // "Not Yet Scanned"
