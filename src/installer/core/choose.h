#pragma once
// Comparing the manifest with the destination folder, and deciding what to install and delete.
#include <string>

// Signs every current version's file in the destination and sums the sizes still needed
// (install_state.down_req, install_state.disk_req, install_state.this_install_has_exes). The last step of read_directory.
void examine_files(const std::string& message);
// The examining display's line saying what it does, and how much of it the memory spared.
std::string examining_text();

struct file_history_struct;
// How a file of the installation compares with the distribution, after the examination (and after
// the engine, which marks what it installed and deleted).
enum file_state_enum {
	state_current,  // the current version, or absent where the distribution dropped the file
	state_outdated, // an earlier version
	state_modified, // matches no version (or is not a regular file)
	state_missing,  // absent
	state_elsewhere // the file belongs to another operating system
};
file_state_enum file_state(const file_history_struct& h);
const char* file_state_name(file_state_enum state); // "current", "outdated", "modified", "missing"

// Decides every file; asks about files the user modified. 0 when the user cancelled.
int choose_files();

enum {
	select_replace = 1,
	select_keep = 2,
	select_cancel = 3,
	select_replace_folder = 4,
	select_keep_folder = 5
};
// The question about one modified file. Replies: select_replace (or delete), select_keep,
// select_cancel, select_replace_folder, select_keep_folder.
int select_alert(const std::string& dest_path_exp, int is_gone);
// Who answers select_alert: the question window, or an unattended run or a test. While nobody is
// there to ask, the answer is select_cancel, so nothing the user changed is touched.
typedef int (*select_alert_func)(const std::string& dest_path_exp, int is_gone);
extern select_alert_func select_alert_asker;

void make_dirs();
void make_dir_error(const std::string& path, int err);
// Where a manifest path lives on disk: install_state.dest_dir_path followed by the path below the installation folder.
std::string dest_path_exp_of(const std::string& manifest_path);
// Drops the first component (the installation folder's name) of a manifest path, in place.
void trim_dest_folder(std::string& path);
// 1 when a manifest path's part below the installation folder is absolute or climbs out with "..".
int path_leaves_install(const std::string& path);
