/*
 * Gives every test a fresh copy of the installer's global state, pointed into a sandbox with a
 * destination folder, a temporary folder and an authored disc. Alerts reach answer, which records
 * each question and replies from a queued script. read_disc writes the disc's directory file,
 * unzips it into the temporary folder and reads it as the installer would. install then runs the
 * full sequence: schedule reset, folders, choice and engine. TearDown closes the log and the
 * destination tree so that the sandbox can be removed.
 */
#include "core_fixture.h"

#include <fstream>
#include <sstream>

#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/media.h"
#include "io/files.h"
#include "io/zip.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"

std::deque<int> core_test::replies;
std::vector<question_struct> core_test::questions;

// Every question is recorded, even one asked after the script has run out; an empty queue answers
// select_cancel, so an unscripted question stops the choice rather than hanging.
int core_test::answer(const std::string& dest_path_exp, int is_gone)
{
	questions.push_back({dest_path_exp, is_gone});
	if (replies.empty()) return select_cancel;
	int reply = replies.front();
	replies.pop_front();
	return reply;
}

void core_test::SetUp()
{
	cmdline = UTL_cmdline();
	cmdline.init_win("--fps_test");
	diag_log_open(box.path("Log.txt"));

	// The installer state and schedule are globals that outlive a test, so each one is rebuilt
	// whole before the fields the tests rely on are set.
	install_state = install_state_class();
	install_state.num_servers = -1;
	install_state.crnt_file_stat = file_action::browsing;
	install_state.rename_folder = 1;
	// download_os 2 is the platform the manifests here are written for; platform_rule shows that
	// it takes files marked 0 or 2.
	install_state.download_os = 2;
	// The trailing slash lets dest() build a file path by plain concatenation, as in
	// dest("a.txt").
	install_state.dest_dir_path = box.path("home/Velmora 9/");
	install_state.temp_path = box.path("tmp/");
	install_state.dvd_path = disc.root;
	install_state.install_name = disc.install_name;

	install_schedule = install_schedule_class();
	media_drives = drives_with_media;
	select_alert_asker = answer;
	replies.clear();
	questions.clear();
}

void core_test::TearDown()
{
	diag_log.close();
	dest_tree.close(); // on Windows a folder held open cannot be removed with the sandbox
	select_alert_asker = nullptr;
	media_drives = drives_with_media;
}

std::string core_test::log() const
{
	// The log is flushed first, so that lines still buffered are in the file when it is read back.
	diag_log.flush();
	return box.read("Log.txt");
}

void core_test::put(const std::string& rel, const std::string& content) const
{
	// The sandbox helpers take paths below box.root, while dest() returns a full path, so the root
	// prefix is cut off; this holds only while dest_dir_path lies inside the sandbox.
	box.write(dest(rel).substr(box.root.size()), content);
}

std::string core_test::get(const std::string& rel) const { return box.read(dest(rel).substr(box.root.size())); }

bool core_test::has(const std::string& rel) const { return box.exists(dest(rel).substr(box.root.size())); }

directory_stage core_test::read_disc(const std::string& directory_text)
{
	disc.write_directory(directory_text);
	EXPECT_EQ(zip_to_file(install_state.dvd_path + install_state.install_name + "/directory.txt.zip", install_state.temp_path), 0);
	return read_directory(install_state.temp_path + "directory.txt", "Scanning directory text file to see if you already have Velmora installed...");
}

int core_test::install()
{
	reset_schedule();
	install_state.got_failed_install = 0;
	make_dirs();
	if (!choose_files()) return 0;
	install_state.set_step(install_step::installing);
	int result = 0;
	// Calls grab_files until it returns non-zero; the 100000 cap ends a stalled engine, and
	// engine_calls is left holding the number of calls made.
	for (engine_calls = 0; result == 0 && engine_calls < 100000; ++engine_calls) result = grab_files();
	install_state.set_step(install_step::finished);
	// Read before the second reset_schedule, which zeroes totl_disk as engine_test shows.
	installed_disk = install_schedule.totl_disk;
	reset_schedule();
	return result;
}
