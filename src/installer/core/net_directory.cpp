#include "installer/core/net_directory.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/core/directory_trust.h"
#include "installer/core/directory_sums.h"
#include "installer/core/media.h"
#include "installer/core/patch_index.h"
#include "installer/core/servers.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/directory_signature.h"
#include "io/zip.h"
#include "net/http.h"
#include "net/mirrors.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"

static const uint64_t slice_us = 10000;  // the most one call spends on the transfer, as the engine's slice

static const char* const marker_name = "dvd_version.txt";
static const char* const zip_name = "directory.txt.zip";
static std::vector<std::string> wanted; // the files fetched, in this order and from one server
static size_t fetching = 0;             // the one on its way
static std::string server, url_path;    // where it comes from, fixed when its download starts
static int server_index = 0;            // that server's place in the list
static bool next_try_waits = false;     // a try failed, and the next one waits for a server's rest to end
static std::string last_problem;

// The marker file first, whose name the screen shows; the signature and the list of SHA-256
// signatures come before the zipped directory file, which is checked with them before anything of it
// is unpacked; the index of patches last (unless --no-patches), once the list says whether there is one.
static void plan_fetch()
{
	wanted = {marker_name, dir_sig_name, dir_sums_name, zip_name};
	if (!cmdline.has_option("--no-patches")) wanted.push_back(patch_index_name);
}

// A mirror without patches is not asked for their index when the list of SHA-256 signatures, which
// names the index where there is one, has none.
static bool skipped(const std::string& name)
{
	return name == patch_index_name && directory_sums.present() && !directory_sums.lists(patch_index_name);
}

static bool is_companion(const std::string& name) { return name == dir_sig_name || name == dir_sums_name || name == patch_index_name; }

// What a companion of the directory file that could not be fetched makes of the directory file: an
// empty text when the fetch goes on without it. Without its signature it is refused, unless unsigned
// ones are allowed; without the list it has none, which its signature must then say.
static std::string companion_missing(const std::string& name)
{
	return name == dir_sig_name && !cmdline.has_option("--allow-unsigned") ? "its signature cannot be fetched" : "";
}

// The most bytes each file may have: a server that sends more is lying, and is not let fill the disk.
// The zipped directory file of a million records is some tens of megabytes, and so is their index of
// patches.
static long long size_cap(const std::string& name) { return name == zip_name || name == patch_index_name ? 256ll << 20 : 64 << 10; }

// A directory file that is not the publisher's is said where a user sees it, not only in the log.
static std::string refuse(const std::string& problem)
{
	install_state.install_name = no_install_name;
	++install_state.directory_tries_refused;
	fprintf(stderr, "The directory file from %s is refused: %s.\n", server.c_str(), problem.c_str());
	return problem;
}

// What an arrived file is worth: an empty text when it is taken in, else what is wrong with it.
static std::string take(const std::string& name, const std::string& dest)
{
	if (name == marker_name) return read_version_file(dest) ? "" : "it is not a marker file";
	if (name == patch_index_name) patch_index.load(dest);
	if (name != zip_name) return "";
	const std::string& temp = install_state.temp_path;
	dir_sig_files_struct files{temp + marker_name, dest, temp + dir_sums_name, temp + dir_sig_name};
	std::string problem = directory_trust_problem(files, "from " + server);
	if (problem.empty()) problem = directory_rollback_problem(install_state.dest_dir_path);
	if (!problem.empty()) return refuse(problem);
	patch_index.clear(); // until this directory file's own index comes
	int code = zip_to_file(dest, install_state.temp_path);
	return code ? error_str(code) : "";
}

static void delete_fetched()
{
	for (const std::string& name : wanted) delete_file(install_state.temp_path + name);
}

// The try failed: that server rests, and the next try goes to a server that may be asked now, the one
// that failed least first. A server that answered 429 or 503 with Retry-After is busy, not failing: it
// rests `asked_seconds`, the try does not count among those an unattended run gives each server, and
// what came from it is kept for the try to go on there once the rest is over.
static void try_failed(const std::string& problem, int asked_seconds)
{
	last_problem = server + url_path + ": " + (problem.empty() ? http.why_failed[directory_slot] : problem);
	if (asked_seconds <= 0) {
		++install_state.directory_tries_failed;
		delete_fetched();
		fetching = 0;
	}
	server_failed(server_index, asked_seconds);
	download_failed(url_path, http.refused_certificate[directory_slot]);
	choose_ready_server();
	next_try_waits = true;
}

// The server the next file comes from: the one of the try under way, unless it rests and another may
// be asked now, where a new try then starts. False while every server rests.
static bool choose_source()
{
	if (fetching > 0 && server_ready(server_index)) return true;
	if (!choose_ready_server()) return false;
	delete_fetched();
	fetching = 0;
	plan_fetch();
	server_index = install_state.sel_server;
	return true;
}

// The server says it has no such file; any other failure (busy, stalled, cut off) is the server's.
static bool absent_on_server(int status) { return status == 404 || status == 410; }

// One net_check for the file on its way and what follows from its result. False after a failure, and
// while every server rests: a later call goes on then.
static bool advance()
{
	if (!http.down[directory_slot]) {
		if (!choose_source()) return false;
		next_try_waits = false;
		server = install_state.server_name[server_index];
		url_path = install_state.server_path[server_index] + wanted[fetching];
	}
	const std::string& name = wanted[fetching];
	std::string dest = install_state.temp_path + name;
	download_result r = http.net_check(directory_slot, server, url_path, dest, {}, size_cap(name));
	if (r == transfer_running) return true;
	std::string problem;
	if (r == transfer_complete) {
		problem = take(name, dest);
	} else if (is_companion(name) && (name == patch_index_name || absent_on_server(http.failed_status[directory_slot]))) {
		// without its index of patches an update takes the whole archives
		problem = companion_missing(name);
		if (problem.empty()) delete_file(dest);
		else refuse(problem);
	} else {
		try_failed("", http.retry_after[directory_slot]);
		return false;
	}
	if (!problem.empty()) {
		diag_log << "Cannot use " << url_path << " from " << server << ": " << problem << "\n";
		try_failed(problem, 0);
		return false;
	}
	install_state.got_404 = 0;
	if (++fetching < wanted.size() && skipped(wanted[fetching])) ++fetching;
	if (fetching < wanted.size()) return true;
	server_succeeded(server_index);
	delete_fetched();
	install_state.set_stage(directory_stage::extracted);
	fetching = 0;
	return true;
}

void net_directory_step()
{
	if (install_state.num_servers <= 0) return;
	uint64_t start = frame_clock_class::microsecs_tot();
	while (install_state.stage() == directory_stage::searching && advance() && frame_clock_class::microsecs_tot() - start < slice_us) {
	}
}

bool net_directory_in_flight() { return http.down[directory_slot] != nullptr || next_try_waits; }


std::string net_directory_problem() { return last_problem; }
