#include "installer/core/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "installer/core/archive_intake.h"
#include "installer/core/build_flags.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/directory_sums.h"
#include "installer/core/directory_trust.h"
#include "installer/core/part_cache.h"
#include "installer/core/patch_index.h"
#include "installer/core/progress.h"
#include "installer/core/servers.h"
#include "installer/core/signature_memory.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/replace_file.h"
#include "io/patch.h"
#include "io/p7z.h"
#include "io/archive_read.h"
#include "io/zip_stream.h"
#include "net/http.h"
#include "net/mirrors.h"
#include "platform/sys_events.h"
#include "platform/sys_files.h"
#include "runtime/worker_pool.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"

install_schedule_class install_schedule;
rejected_archive_struct rejected_archive;

// Histories whose archive arrived bad, to be fetched again before the schedule goes on.
static std::deque<int> handed_back;
// Failed attempts per history in this installation.
static std::map<int, int> failed_attempts;
// Histories whose patch failed in this installation: they take the whole archive.
static std::set<int> patch_refused;

int streams_for_rate(float rate)
{
	if (rate > 200) return 9;
	if (rate > 150) return 8;
	if (rate > 100) return 6;
	if (rate > 50) return 4;
	return 2;
}

struct file_names_struct {
	std::string dest_path_exp;
	std::string src_path;      // the archive on the disc, or its path on the server
	std::string dest_path_zip; // where stream k downloads it: one of the stream's two temporary archives
	const patch_struct* patch = nullptr; // downloaded in place of the archive, when the installed copy has one
};

// The server each stream's download in flight was started on. A slot keeps its first request, so a
// transfer goes on from there after another stream's failure changed the chosen server.
static int stream_server[4];

// Which of its two temporary archives stream k downloads into next: the other one may be waiting
// to be unpacked meanwhile.
static int stream_archive[4];

// The server stream k fetches its file from.
static int server_of(int k)
{
	if (!http.down[first_stream_slot + k]) stream_server[k] = install_state.sel_server;
	return stream_server[k];
}

// Where stream k's download in flight goes: a part in the cache, which a later try can continue, or
// else its temporary archive; and where the transfer went on from.
static std::string stream_dest[4];
static bool stream_cached[4];
static http_resume_struct stream_resume[4];
// Where stream k's download in flight is unpacked while it arrives.
static std::shared_ptr<archive_intake_class> stream_intake[4];

// The patch stream k downloads for `v` in place of its archive; null when it takes the archive.
static const patch_struct* patch_of(int k, const file_version_struct& v)
{
	if (!is_net || !v.want_to_grab_it || patch_refused.count(install_schedule.stream_index[k])) return nullptr;
	return patch_for(v);
}

static file_names_struct names_of(int k, const file_version_struct& v)
{
	const patch_struct* patch = patch_of(k, v);
	std::string suffix = patch ? ".patch" : v.path.find("Global Scenery") != std::string::npos ? ".7z" : ".zip";
	std::string source = is_net ? install_state.server_path[server_of(k)] : install_state.dvd_path + install_state.install_name + "/";
	std::string archive = install_state.temp_path + std::to_string(k) + (stream_archive[k] ? "b" : "a") + suffix;
	return {dest_path_exp_of(v.path), source + (patch ? patch->name : v.path + suffix), archive, patch};
}

static void log_result(const char* what, const std::string& path, int code)
{
	diag_log << what << path << ", with result=" << code << ".\n";
}

static file_version_struct& version_of(int history) { return sim_info.files[history].versions.back(); }

static void count_installed(file_version_struct& v, float down_kb)
{
	v.on_disk = 1;
	install_schedule.comp_down += down_kb;
	install_schedule.totl_disk += v.disk_size;
}

// One archive to unpack into the folder of its file.
struct unpack_struct {
	std::string zip, dest_path_exp;
	one_file_struct expect;       // what the archive must deliver
	int history = -1;             // the file it installs; -1 for none
	int server = -1;              // the server it came from; -1 the disc
	std::string src_path;         // its path there
	const patch_struct* patch = nullptr; // a patch to apply to the installed file, in place of an archive
	float down_kb = 0;            // kilobytes it took to download
	int code = 0, delete_code = 0;
	std::string reason;           // the failure in words, taken on the worker that had it
	std::string log;              // what the unpacking logged on a worker, for the main thread to write
	THREAD_call* call = nullptr;  // while on the pool
	std::shared_ptr<archive_intake_class> intake; // a download unpacked while it arrived: the rest of it
};

// Per stream, the download the pool is unpacking, and the next one when it came in meanwhile. The
// stream goes on downloading while the pool unpacks, so the network and the processors work at once.
static unpack_struct unpacking[4], arrived[4];

// Touches no alert and no shared state, so that it can run on a worker.
static void unpack(unpack_struct& u)
{
	unlock_file(u.dest_path_exp);
	std::string out_directory;
	get_path_with_path(out_directory, u.dest_path_exp);
	bool is_7z = u.zip.size() >= 3 && u.zip.compare(u.zip.size() - 3, 3, ".7z") == 0;
	if (u.intake && u.intake->finish_on_worker(u.code)) {
		u.reason = u.intake->reason;
	} else if (u.patch) {
		u.code = apply_patch(u.dest_path_exp, u.zip, u.patch->sha256, u.expect, u.reason);
	} else {
		u.code = is_7z ? p7z_to_one_file(u.zip, out_directory, u.expect) : zip_file_in_one_pass(u.zip, out_directory, u.expect);
		if (u.code) u.reason = archive_failure_reason(u.code);
	}
	if (u.code == EBUSY) u.reason = held_open_reason(u.dest_path_exp);
	// Only a downloaded copy is removed: an archive read from the disc is the disc's own file. One that
	// stayed in memory never had a file.
	if (install_type == 0 && is_net) u.delete_code = delete_file(u.zip);
	if (u.intake && u.delete_code == ENOENT) u.delete_code = 0;
}

static void* unpack_job(void* arg)
{
	unpack_struct& u = *static_cast<unpack_struct*>(arg);
	unpack(u);
	u.log = (u.intake ? u.intake->log : "") + diag_log_take_held();
	return nullptr;
}

static void report_unpack(const unpack_struct& u)
{
	diag_log << u.log;
	if (u.code) {
		install_state.got_failed_install = 1;
		if (u.code == ENOSPC) install_state.out_of_space = 1;
		raise_alert(0, "The installer cannot extract a file.", "Error: " + u.reason,
		               "Compressed File: " + u.zip, "Destination: " + u.dest_path_exp, t_alert);
	}
	if (!install_state.log_actions) return;
	log_result("EXPANDING file ", u.dest_path_exp, u.code);
	if (install_type == 0 && is_net) log_result("DELETING  file ", u.zip, u.delete_code);
}

// What the archive of version `v` must deliver to dest_path_exp: that one file, with the version's
// signature (its SHA-256 when the list of SHA-256 signatures gives it), no larger than its installed size
// allows.
static one_file_struct expected_file(const std::string& dest_path_exp, const file_version_struct& v)
{
	one_file_struct expect;
	get_file_with_path(expect.name, dest_path_exp);
	expect.sig = v.sig_want;
	if (v.disk_size > 0) expect.max_size = uint64_t(double(v.disk_size) * 1000);
	if (const file_sum_struct* sum = directory_sums.by_md5(v.path, v.sig_want)) {
		expect.sha256 = sum->sha256;
	} else if (directory_sums.present()) {
		diag_log << "The list of SHA-256 signatures has no " << v.path << " " << v.sig_want << ": its MD5 alone is checked.\n";
	}
	return expect;
}

// Stream k's archive `zip`, to be unpacked into the file of version `v`.
static unpack_struct unpack_of(int k, const std::string& zip, const file_names_struct& n, const file_version_struct& v)
{
	unpack_struct u;
	u.zip = zip;
	u.dest_path_exp = n.dest_path_exp;
	u.expect = expected_file(n.dest_path_exp, v);
	u.history = install_schedule.stream_index[k];
	u.down_kb = v.down_size;
	return u;
}

// Attempts on every server before an unattended run gives a file up; 0 never.
static int attempts_allowed()
{
	const int rounds = install_progress.retry_rounds ? install_progress.retry_rounds() : 0;
	return rounds * std::max(install_state.num_servers, 1);
}

// A download of `history` from `server` failed, or brought a bad archive: that server waits and another
// is chosen for the next try. True when the file is given up. A busy server's answer (one that asked for
// a rest) is no failure of the file: thousands of clients at one server must all get there in the end.
static bool download_attempt_failed(int history, int server, const std::string& src_path, const std::string& refused_certificate,
                                    int asked_seconds)
{
	server_failed(server, asked_seconds);
	download_failed(src_path, refused_certificate);
	int allowed = attempts_allowed();
	if (!allowed || asked_seconds > 0 || ++failed_attempts[history] < allowed) return false;
	install_state.files_given_up.push_back(version_of(history).path);
	return true;
}

// A patch that failed (missing, damaged, its result wrong, no memory for it): the file takes its whole
// archive instead, said in one line.
static void patch_failed(int history, const std::string& src_path, const std::string& why)
{
	patch_refused.insert(history);
	diag_log << "The patch " << src_path << " is not used: " << why << "; the whole archive is fetched.\n";
}

static void start_unpack(int k, const unpack_struct& u)
{
	unpacking[k] = u;
	unpacking[k].call = THREAD_start_call(unpack_job, &unpacking[k]);
}

// A downloaded archive goes to the pool at the end of the next call, once its stream's next request
// is out: a worker woken can take the processor from this thread for milliseconds, and the network
// would wait meanwhile.
static long long pass;          // calls of grab_files so far
static long long unpack_due[4]; // the call stream k's archive in `unpacking` came in; 0 when none waits

// Stream k's archive in `unpacking` is on the pool, or goes there at the next call.
static bool unpack_held(int k) { return unpacking[k].call || unpack_due[k]; }

// Stream k's archive in `unpacking` goes to the pool once the pool's last step of it while it arrived is
// done (waited for up to wait_ms): two workers feeding one unpacker would tear it apart.
static void start_settled_unpack(int k, int wait_ms)
{
	if (unpacking[k].intake && !unpacking[k].intake->settle(wait_ms)) return;
	unpack_due[k] = 0;
	start_unpack(k, unpacking[k]);
}

// When the schedule is dropped, every step in flight is waited for.
static void start_due_unpacks(long long before)
{
	for (int k = 0; k < 4; ++k)
		if (unpack_due[k] && unpack_due[k] < before) start_settled_unpack(k, before == LLONG_MAX ? -1 : 0);
}

// What came of an unpacking: a bad archive is fetched again, anything else reported and counted.
static void conclude_unpack(const unpack_struct& u)
{
	if (u.patch && u.code) {
		diag_log << u.log;
		patch_failed(u.history, u.src_path, u.reason);
		handed_back.push_back(u.history);
	} else if (is_net && archive_is_bad(u.code)) {
		diag_log << u.log << "The archive " << u.src_path << " from " << install_state.server_name[u.server] << " is not usable: "
		    << u.reason << ".\n";
		if (!download_attempt_failed(u.history, u.server, u.src_path, "", 0)) handed_back.push_back(u.history);
		rejected_archive = {install_state.server_name[u.server], u.src_path, u.reason};
	} else {
		report_unpack(u);
		remember_installed(u.history, u.code);
		if (u.code == 0) count_installed(version_of(u.history), u.down_kb); // a failed file is not on the disk
	}
}

// Once the pool is done with stream k's unpacking (waiting up to wait_ms): reports it, counts its
// file as installed and hands the pool the archive that waited for it.
static void finish_unpack(int k, int wait_ms)
{
	unpack_struct& u = unpacking[k];
	if (!u.call || !THREAD_finish_call(u.call, wait_ms)) return;
	u.call = nullptr;
	conclude_unpack(u);
	u.intake.reset();
	if (arrived[k].history < 0) return;
	unpacking[k] = arrived[k];
	arrived[k].history = -1;
	arrived[k].intake.reset();
	unpack_due[k] = pass;
	start_settled_unpack(k, 0);
}

// Archives that are in are unpacked before the schedule is dropped, since each replaces its file whole.
static void finish_unpacks()
{
	start_due_unpacks(LLONG_MAX);
	// A fatal alert on a worker ends it with its call unfinished: that report ends the program.
	for (int k = 0; k < 4; ++k)
		while (unpack_held(k)) {
			start_due_unpacks(LLONG_MAX);
			finish_unpack(k, 100);
			THREAD_check_exception(0);
		}
}

// The schedule being dropped may still have downloads in flight: end them and remove their parts,
// so that no stream later takes up a stale transfer for another file.
static void drop_downloads()
{
	for (int k = 0; k < 4; ++k) {
		std::string part = http.cancel(first_stream_slot + k);
		if (stream_intake[k]) stream_intake[k]->abandon(true);
		stream_intake[k].reset();
		if (!part.empty() && !stream_cached[k]) delete_file(part);
		part_release(k, false);
	}
}

void reset_schedule()
{
	finish_unpacks();
	if constexpr (is_net) drop_downloads();
	handed_back.clear();
	failed_attempts.clear();
	patch_refused.clear();
	reset_server_health();
	std::fill(std::begin(stream_archive), std::end(stream_archive), 0);
	int start_streams = install_type == 0 ? 2 : 1;
	install_schedule.next_history = 0;
	for (int i = 0; i < 4; ++i) {
		install_schedule.stream_active[i] = install_schedule.stream_waiting[i] = i < start_streams;
		install_schedule.stream_index[i] = 0;
	}
	install_schedule.star_time = frame_clock.real_time;
	install_schedule.file_down = install_schedule.comp_down = install_schedule.totl_disk = 0;
}

static void delete_one(file_version_struct& v, const std::string& dest_path_exp)
{
	install_state.crnt_file_stat = file_action::deleting;
	unlock_file(dest_path_exp);
	int code = delete_file(dest_path_exp);
	if (install_state.log_actions) log_result("now we want to nuke a file: DELETING  file ", dest_path_exp, code);
	note_folders_of(dest_path_exp);
	if (code == 0 || code == ENOENT) {
		v.sig_have = "NONE"; // what is on the disk now
		return;
	}
	// A file left in place is not the distribution's: the installation is not complete, and the next
	// run examines it again and deletes it then.
	install_state.got_failed_install = 1;
	raise_alert(0, "The installer cannot delete a file.", "Error: " + error_str(code), "File: " + dest_path_exp, "",
	               t_alert);
}

// The share of the download in `slot` that has arrived: whole percents, -0.01 while the server has
// not announced a length, 0 when the slot is empty.
static float download_share(int slot)
{
	const down_class* d = http.down[slot];
	if (!d) return 0;
	int percent = d->mIncomingLength > 0 ? int(d->mReceivedPayload * 100LL / d->mIncomingLength) : -1;
	return percent * 0.01f;
}

// The most bytes an archive may have: its size in the directory file (kilobytes of 1000 bytes, rounded
// there) with a small margin. A server that sends more is lying, and is not let fill the disk.
static long long archive_size_cap(const file_version_struct& v)
{
	const double listed = double(v.down_size) * 1000;
	return (long long)(listed * 1.01) + 65536;
}

// A failure of this machine (its disk full, a folder it cannot write) is no server's: asking the servers
// again would fail again for ever. The installation ends with it, said once.
static void local_failure(int err, const std::string& why)
{
	install_state.got_failed_install = 1;
	if (err == ENOSPC) install_state.out_of_space = 1;
	char needed[64];
	snprintf(needed, sizeof needed, "The installation needs about %.1f Meg more.",
	         std::max(0.0, double(install_state.disk_req - install_schedule.totl_disk) / 1000));
	raise_alert(0, "The installer cannot write a file.", "Error: " + why, err == ENOSPC ? needed : "", "", t_alert);
}

// The destination of stream k's new download: its part in the cache when it can have one.
static void start_download(int k, const file_names_struct& n, const file_version_struct& v, int server)
{
	std::string suffix = n.src_path.substr(n.src_path.rfind('.'));
	stream_dest[k] = part_claim(k, install_state.server_name[server], n.src_path, v.sig_want, suffix, stream_resume[k]);
	stream_cached[k] = !stream_dest[k].empty();
	if (!stream_cached[k]) stream_dest[k] = n.dest_path_zip;
	std::string out_directory;
	get_path_with_path(out_directory, n.dest_path_exp);
	one_file_struct expect = expected_file(n.dest_path_exp, v);
	expect.archive_name = n.src_path;
	stream_intake[k] = std::make_shared<archive_intake_class>(stream_dest[k], stream_cached[k], out_directory, expect, suffix == ".zip");
	if (stream_resume[k].offset > 0)
		diag_log << "Going on with " << n.src_path << " from " << install_state.server_name[server] << " after " << stream_resume[k].offset << " bytes.\n";
}

// The pool found stream k's archive bad (or could not write its file) before it was all in: the transfer
// ends there, its part goes, and the archive counts as unpacked with that result. True: the stream is done
// with the file.
static bool refused_while_arriving(int k, const file_names_struct& n, int server)
{
	const int slot = first_stream_slot + k;
	http.cancel(slot);
	std::shared_ptr<archive_intake_class> intake = std::move(stream_intake[k]);
	intake->abandon(false);
	part_release(k, true);
	unpack_struct u = unpack_of(k, stream_dest[k], n, version_of(install_schedule.stream_index[k]));
	u.server = server;
	u.src_path = n.src_path;
	u.code = intake->refusal();
	u.reason = intake->reason;
	u.log = intake->log;
	u.delete_code = delete_file(stream_dest[k]);
	if (u.delete_code == ENOENT) u.delete_code = 0; // it stayed in memory
	conclude_unpack(u);
	return true;
}

// One step of stream k's download of its file; true once the archive is in and handed on to be
// unpacked. A stream whose last archive still waits for the pool starts no download. A failed
// download is handed out again and retried on another server, with no limit.
static bool fetch_one(int k, const file_names_struct& n, const file_version_struct& v)
{
	if (arrived[k].history >= 0) return false;
	int server = server_of(k);
	if (!http.down[first_stream_slot + k] && !server_ready(server)) return false; // every server is waiting out a failure
	if (!http.down[first_stream_slot + k]) start_download(k, n, v, server);
	archive_intake_class& intake = *stream_intake[k];
	intake.advance();
	if (intake.refusal()) return refused_while_arriving(k, n, server);
	if (intake.full()) return false; // the connection waits for the pool
	download_result r = http.net_check(first_stream_slot + k, install_state.server_name[server], n.src_path, stream_dest[k],
	                                   stream_resume[k], n.patch ? (long long)n.patch->size : archive_size_cap(v), &intake);
	if (r == transfer_running) {
		if (http.down[first_stream_slot + k]) part_note_answer(k, *http.down[first_stream_slot + k]);
		install_state.crnt_file_rat = download_share(first_stream_slot + k);
		install_schedule.file_down += install_state.crnt_file_rat * patch_kilobytes(n.patch, v);
		return false;
	}
	if (r == transfer_failed) intake.abandon(true);
	part_release(k, r == transfer_complete);
	if (r == transfer_failed) {
		diag_log << "The download of " << n.src_path << " from " << install_state.server_name[server]
		         << " failed: " << http.why_failed[first_stream_slot + k] << ".\n";
		if (int err = http.local_error[first_stream_slot + k]) {
			local_failure(err, http.why_failed[first_stream_slot + k]);
			return false;
		}
		if (!stream_cached[k]) delete_file(stream_dest[k]); // the error page, or the part that came
		// A mirror need not have patches: the stream takes the archive at its next call.
		if (n.patch) return patch_failed(install_schedule.stream_index[k], n.src_path, http.why_failed[first_stream_slot + k]), false;
		rejected_archive = {};
		// The stream itself tries the file again: handing it out anew would fetch it twice.
		const int o = first_stream_slot + k;
		return download_attempt_failed(install_schedule.stream_index[k], server, n.src_path, http.refused_certificate[o], http.retry_after[o]);
	}
	server_succeeded(server);
	install_state.got_404 = 0;
	if (!stream_cached[k]) stream_archive[k] ^= 1;
	unpack_struct u = unpack_of(k, stream_dest[k], n, v);
	u.expect.archive_name = n.src_path;
	u.server = server;
	u.src_path = n.src_path;
	u.intake = std::move(stream_intake[k]);
	u.patch = n.patch;
	u.down_kb = patch_kilobytes(n.patch, v);
	if (unpack_held(k)) {
		arrived[k] = u;
	} else {
		unpacking[k] = u;
		unpack_due[k] = pass;
	}
	return true;
}

// Installs stream k's file: unpacked straight from the disc, or downloaded over several calls into
// a temporary archive and unpacked on the pool. True when the stream is done with the file.
static bool install_one(int k, const file_names_struct& n, file_version_struct& v)
{
	install_state.crnt_file_stat = file_action::installing;
	if constexpr (is_net) return fetch_one(k, n, v);
	if (k != 0)
		raise_alert(0, "Trying to do a DVD install with multiple streams!",
		               "Only the first stream installs from a disc.", "", "", t_exit);
	// The pool unpacks the disc's archives two at a time, while the stream hands them out: unpacking
	// takes the processor, and one archive at a time would leave the second core idle.
	int slot = !unpacking[0].call ? 0 : !unpacking[1].call ? 1 : -1;
	if (slot < 0) return false;
	start_unpack(slot, unpack_of(k, n.src_path, n, v));
	install_state.crnt_file_rat = 1;
	return true;
}

// After a stream finished its file: follow the transfer rate with the number of streams, then
// retire this stream or let it wait for the next history.
static void stream_done(int k)
{
	float elapsed = frame_clock.real_time - install_schedule.star_time;
	if (elapsed <= 1) elapsed = 1;
	int target = streams_for_rate((install_schedule.comp_down + install_schedule.file_down) / elapsed);
	if (install_state.stream_count) target = install_state.stream_count;
	if (install_type) target = 1;
	int active = int(std::count(install_schedule.stream_active, install_schedule.stream_active + 4, 1));
	if (target > active && active < 4) { // above four, all four run
		int* idle = std::find(install_schedule.stream_active, install_schedule.stream_active + 4, 0);
		install_schedule.stream_waiting[idle - install_schedule.stream_active] = *idle = 1;
	}
	if (target < active)
		install_schedule.stream_active[k] = 0;
	else
		install_schedule.stream_waiting[k] = 1;
}

static void step_stream(int k)
{
	file_version_struct& v = sim_info.files[install_schedule.stream_index[k]].versions.back();
	if (is_net && v.want_to_grab_it && !http.down[first_stream_slot + k]) choose_ready_server();
	file_names_struct n = names_of(k, v);
	install_schedule.stream_waiting[k] = 0;
	get_file_with_path(install_state.crnt_file_name, n.src_path);
	// While a download failure is shown, the path keeps naming the file that failed.
	if (!install_state.got_404) install_state.crnt_file_path = n.src_path;
	if (path_has_no_file(v.path))
		raise_alert(0, "I am working through the list and found a path that has no file!",
		               "This is impossible to download or delete!", "It is:", v.path, t_exit);
	bool done = true;
	if (v.want_to_nuke_it)
		delete_one(v, n.dest_path_exp);
	else if (v.want_to_grab_it)
		done = install_one(k, n, v);
	else
		install_state.crnt_file_stat = v.on_disk ? file_action::skipping : file_action::browsing;
	if (done) stream_done(k);
}

static void remove_emptied_folders()
{
	for (auto it = install_state.deleted_files.rbegin(); it != install_state.deleted_files.rend(); ++it) {
		std::vector<std::string> names;
		std::vector<int> types;
		if (opensave_getitems(*it, 0, names, types) != 0) continue;
		int code = delete_file(*it);
		if (install_state.log_actions) log_result("cleanup: DELETING  file ", *it, code);
	}
}

// A name from the disc that names one folder, so the renaming stays beside the destination.
static bool is_one_folder_name(const std::string& name)
{
	return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The destination's parent and its own name, when it is a folder named the installer's way: only such a
// folder is renamed after the disc. A folder the user named, such as a home folder given as the
// destination, keeps its name.
static bool renamable_destination(std::string& parent, std::string& name)
{
	if (!is_one_folder_name(install_state.install_name)) return false;
	get_path_with_path(parent, install_state.dest_dir_path);
	get_file_with_path(name, install_state.dest_dir_path);
	if (!name.empty() && name.back() == '/') name.pop_back();
	return name.rfind("Velmora", 0) == 0;
}

static void rename_install_folder()
{
	std::string parent, old_name;
	if (!install_state.this_install_has_exes || !install_state.rename_folder || !renamable_destination(parent, old_name)) return;
	// The guard holds the destination open, and Windows renames no folder that is held open.
	dest_tree.close();
	if (rename_file(parent, old_name, install_state.install_name) != 0) {
		guard_dest_folder(install_state.dest_dir_path);
		return;
	}
	install_state.dest_dir_path = parent + install_state.install_name + "/";
	guard_dest_folder(install_state.dest_dir_path);
	keep_installed_release(install_state.dest_dir_path);
}

void follow_renamed_install()
{
	std::string parent, name;
	sys_status_struct st;
	if (!renamable_destination(parent, name) || file_status(install_state.dest_dir_path, st) != 0 || st.kind != sys_kind::missing) return;
	std::string renamed = parent + install_state.install_name + "/";
	if (file_status(renamed, st) != 0 || st.kind != sys_kind::folder) return;
	diag_log << "The destination " << install_state.dest_dir_path << " was renamed to " << renamed << " by an earlier run.\n";
	install_state.dest_dir_path = renamed;
}

// The pool's part of a pass: finished unpackings are reported, and those under way count as
// kilobytes in flight.
static void collect_unpacks()
{
	for (int k = 0; k < 4; ++k) {
		finish_unpack(k, 0);
		if (unpack_held(k)) install_schedule.file_down += unpacking[k].down_kb;
		if (arrived[k].history >= 0) install_schedule.file_down += arrived[k].down_kb;
	}
}

// When no stream needs a new history, every step of the pass was a poll. Rather than spin, the
// engine waits a moment for the network, or for the pool when nothing is downloading, and so leaves
// the processors to the workers that unpack.
static void wait_when_idle()
{
	bool more_to_hand_out = install_schedule.next_history < int(sim_info.files.size()) || !handed_back.empty();
	for (int k = 0; k < 4; ++k)
		if (install_schedule.stream_active[k] && install_schedule.stream_waiting[k] && more_to_hand_out) return;
	for (int k = 0; k < 4; ++k)
		if (http.down[first_stream_slot + k] && !(stream_intake[k] && stream_intake[k]->full())) return http.wait_for_network(1);
	// Every connection waits for the pool.
	for (int k = 0; k < 4; ++k)
		if (stream_intake[k] && http.down[first_stream_slot + k]) return (void)stream_intake[k]->settle(1);
	for (int k = 0; k < 4; ++k) {
		if (unpack_due[k]) return; // the next call hands it to the pool
		if (unpacking[k].call) return finish_unpack(k, 1);
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(1)); // every server is waiting out a failure
}

static bool streams_busy(int count)
{
	if (!handed_back.empty()) return true;
	for (int k = 0; k < 4; ++k) {
		if (install_schedule.stream_active[k] && install_schedule.stream_index[k] >= 0 && install_schedule.stream_index[k] < count) return true;
		if (unpack_held(k)) return true;
	}
	return false;
}

// What a stream that waits takes up: an archive that came bad, before the rest of the schedule.
static int next_history(int count)
{
	if (!handed_back.empty()) {
		int history = handed_back.front();
		handed_back.pop_front();
		return history;
	}
	int history = install_schedule.next_history;
	install_schedule.next_history = std::clamp(install_schedule.next_history + 1, 0, count);
	return history;
}

int grab_files()
{
	int count = int(sim_info.files.size());
	install_schedule.file_down = 0;
	++pass;
	collect_unpacks();
	for (int k = 0; k < 4; ++k) {
		if (!install_schedule.stream_active[k]) continue;
		if (install_schedule.stream_waiting[k]) install_schedule.stream_index[k] = next_history(count);
		if (install_schedule.stream_index[k] >= 0 && install_schedule.stream_index[k] < count) step_stream(k);
	}
	start_due_unpacks(pass);
	wait_when_idle();
	if (streams_busy(count)) return install_state.got_failed_install;
	remove_emptied_folders();
	if (!install_state.files_given_up.empty()) install_state.got_failed_install = 1;
	// An installation with a failed file is not complete, and keeps the folder's name.
	if (install_state.got_failed_install) return 1;
	// Every file is on the disk before the installation says it is complete: one flush of the whole
	// file system costs less than one per file.
	int code = sys_sync_filesystem(install_state.dest_dir_path);
	if (install_state.log_actions) log_result("SYNCING  folder ", install_state.dest_dir_path, code);
	install_schedule.dir_done = 1;
	rename_install_folder();
	return 1;
}
