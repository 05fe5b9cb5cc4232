/*
 * Sets up the installer against real nginx mirrors and drives it step by step. SetUp puts the
 * command line, log, worker pool, frame clock, random seed, proxy settings and installer state
 * where start-up leaves them. A test then calls author to build a disc, publish to copy it under a
 * server prefix, and use_mirrors to read the mirror list. It then calls fetch_directory and
 * install. install reads the directory file from the temporary folder, so it follows a fetch that
 * put it there. The free helpers read nginx access logs.
 */
#include "mirror_fixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/net_directory.h"
#include "installer/core/servers.h"
#include "installer/core/install_state.h"
#include "mkdisc.h"
#include "net/http.h"
#include "net/mirrors.h"
#include "runtime/worker_pool.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

// One name serves as the destination folder's last part and as the folder inside the disc that
// publish copies.
const std::string mirror_test::name = "Velmora 9.00";


void pause_a_little()
{
	std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Keys are cut by root's length, so root must be the exact prefix: with root ".../dest/Velmora
// 9.00/" the file ".../dest/Velmora 9.00/Resources/readme.txt" becomes "Resources/readme.txt".
std::map<std::string, std::string> tree_of(const std::string& root)
{
	std::map<std::string, std::string> out;
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
		std::string rel = e.path().string().substr(root.size());
		out[rel] = e.is_directory() ? "<folder>" : read_file(e.path().string());
	}
	return out;
}

int requests_for(const std::string& access_log, const std::string& logged_path, int status)
{
	// The trailing space keeps a status from matching a longer one: " 20 " does not match inside "
	// 200 ".
	std::string line = "\"GET " + logged_path + " HTTP/1.1\" " + std::to_string(status) + " ";
	int n = 0;
	// Each search restarts one character past the last hit, so every occurrence is counted once.
	for (size_t p = access_log.find(line); p != std::string::npos; p = access_log.find(line, p + 1)) ++n;
	return n;
}

std::vector<logged_request_struct> requests_under(const std::string& access_log, const std::string& logged_prefix)
{
	std::vector<logged_request_struct> out;
	std::istringstream lines(access_log);
	// Lines must begin with the answer time, because std::stod reads the line's start and throws
	// on a line that has no leading number.
	const std::string get = "\"GET " + logged_prefix, version = " HTTP/1.1\" ";
	for (std::string line; std::getline(lines, line);) {
		size_t from = line.find(get), to = line.find(version);
		// Lines without a GET request line are skipped, and so are lines whose version text comes
		// before it.
		if (from == std::string::npos || to == std::string::npos || to < from) continue;
		// The offset 5 skips the quote, "GET" and the space, so the path runs up to the version
		// text; the status is read right after it.
		out.push_back({std::stod(line), line.substr(from + 5, to - from - 5), std::atoi(line.c_str() + to + version.size())});
	}
	return out;
}

void mirror_test::SetUp()
{
	cmdline = UTL_cmdline();
	// An alert would otherwise wait for a click and stall the test.
	cmdline.init_win("--fps_test"); // alerts are logged, not shown
	diag_log_open(box.path("Log.txt"));
	THREAD_init();
	THREAD_make_workers(); // downloads are unpacked on the pool, as in the program
	frame_clock.real_time = 0;
	// A fixed seed makes the random server choice after a failure repeat from run to run.
	srand(8);
	http.ProxyHost.clear(); // straight to the mirrors
	http.ProxyPort_int = 0;
	proxy_exclusions.clear();

	// The state is first reset to its defaults, and then only the fields start-up would set are
	// assigned.
	install_state = install_state_class();
	install_state.crnt_file_stat = file_action::browsing;
	install_state.rename_folder = 1;
	install_state.download_os = 2;
	install_state.dest_dir_path = box.path("home/" + name + "/");
	install_state.temp_path = box.path("temp/"); // apart from the servers' folders, which land in TMPDIR
	fs::create_directories(install_state.temp_path);
	install_state.install_name = no_install_name;
	install_schedule = install_schedule_class();
}

void mirror_test::TearDown()
{
	// Transfers are cancelled first so no slot is still writing while the schedule is reset and
	// the pool stops.
	for (int o = 0; o < http_slots; ++o) http.cancel(o);
	reset_schedule(); // lets unpacking under way finish before the pool stops
	THREAD_shutdown();
	// The next test would otherwise read this sandbox's list, which is gone by then.
	cmdline.options.erase("--servers");
	diag_log.close();
}

std::string mirror_test::log() const
{
	diag_log.flush();
	return box.read("Log.txt");
}

void mirror_test::author(const std::map<int, release_files>& releases, const std::vector<std::string>& os_rules,
                         const std::string& folder)
{
	// With releases {900: files} and folder "disc", files land in releases/disc/900/ and the words
	// gain "--release 900=<sandbox>/releases/disc/900/".
	std::vector<std::string> args = {"--name", name};
	for (const auto& [number, files] : releases) {
		std::string release = "releases/" + folder + "/" + std::to_string(number) + "/";
		for (const auto& [rel, content] : files) box.write(release + rel, content);
		args.insert(args.end(), {"--release", std::to_string(number) + "=" + box.path(release)});
	}
	for (const std::string& rule : os_rules) args.insert(args.end(), {"--os", rule});
	if (!sign_key.empty()) args.insert(args.end(), {"--sign", sign_key});
	if (patches) args.push_back("--patches");
	// The disc folder is the last word, which the tool takes as where to write.
	disc = box.path(folder + "/");
	args.push_back(disc);
	mkdisc_options_struct options;
	mkdisc_result_struct result;
	std::string error;
	// A failed ASSERT returns from author, leaving disc set but not written.
	ASSERT_EQ(mkdisc_parse_args(args, options, error), 0) << error;
	ASSERT_EQ(mkdisc_author(options, result, error), 0) << error;
}

void mirror_test::publish(const nginx_fixture& web, const std::string& prefix, const std::set<std::string>& missing) const
{
	// The prefix's leading slash is dropped, so "/one/" lands in the web root's "one/".
	std::string root = web.web_root + prefix.substr(1);
	fs::create_directories(root);
	fs::copy(disc + name, root, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
	fs::copy_file(disc + "dvd_version.txt", root + "dvd_version.txt", fs::copy_options::overwrite_existing);
	// Files are removed after copying, so requests for them get the server's not-found answer.
	for (const std::string& rel : missing) fs::remove(root + rel);
}

void mirror_test::use_mirrors(const std::vector<std::pair<std::string, std::string>>& mirrors)
{
	std::string list = "I\n900 version\nSERVERS\n";
	for (size_t i = 0; i < mirrors.size(); ++i)
		list += "SERVER " + mirrors[i].first + " " + mirrors[i].second + " Mirror " + std::to_string(i + 1) + "\n";
	box.write("servers.txt", list);
	cmdline.options["--servers"] = box.path("servers.txt");
	// An empty string means the list was accepted.
	ASSERT_EQ(read_server_list(), "");
}

int mirror_test::fetch_directory(int calls, bool stop_on_failure)
{
	for (int call = 1; call <= calls; ++call) {
		if (each_call) each_call();
		net_directory_step();
		// The return value is the 1-based number of the call that ended the search: if the stage
		// changes on the third call, the result is 3.
		if (install_state.stage() != directory_stage::searching || (stop_on_failure && install_state.got_404)) return call;
		pause_a_little();
	}
	return calls;
}

int mirror_test::install(int calls)
{
	// The directory must have been fetched and compared before files can be chosen.
	EXPECT_EQ(read_directory(install_state.temp_path + "directory.txt", "Scanning directory text file to see if you already have Velmora installed..."), directory_stage::compared);
	reset_schedule();
	install_state.got_failed_install = 0;
	make_dirs();
	EXPECT_EQ(choose_files(), 1);
	install_state.set_step(install_step::installing);
	slots_seen.clear();
	results.clear();
	most_streams = 0;
	int result = 0;
	// The increment also runs after the final call, so engine_calls ends equal to the number of
	// grab_files calls made.
	for (engine_calls = 0; result == 0 && engine_calls < calls; ++engine_calls) {
		if (each_call) each_call();
		result = grab_files();
		results.push_back(result);
		for (int o = 0; o < http_slots; ++o)
			if (http.down[o]) slots_seen.insert(o);
		int active = 0;
		for (int k = 0; k < 4; ++k) active += install_schedule.stream_active[k];
		most_streams = std::max(most_streams, active);
		pause_a_little();
	}
	return result;
}
