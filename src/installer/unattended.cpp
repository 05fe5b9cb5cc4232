#include "installer/unattended.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/core/build_flags.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/net_directory.h"
#include "installer/screens.h"
#include "installer/core/install_state.h"
#include "installer/core/progress.h"
#include "installer/licence_window.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "runtime/alert.h"
#include "runtime/frame_clock.h"
#include "shell/main_loop.h"

static bool running = false;
static int exit_code = unattended_installed;
static int modified_reply = select_keep_folder;
static int retry_rounds = 3;
static float install_started = 0;
static float last_print = -1;
static std::string last_printed;

static const float disc_wait = 10.0f; // seconds to find and read a disc

// A file the user changed is kept or replaced as the command line says, for its whole folder at once.
static int answer_modified(const std::string&, int) { return modified_reply; }

static bool json_progress = false;

static std::string json_text(const std::string& s)
{
	std::string out = "\"";
	for (unsigned char c : s) {
		if (c == '"' || c == '\\') out += '\\';
		if (c < 0x20) {
			char esc[8];
			snprintf(esc, sizeof esc, "\\u%04x", c);
			out += esc;
		} else {
			out += char(c);
		}
	}
	return out + "\"";
}

// Whether the directory file has been read (or found unreadable): until then there is nothing to install.
static bool directory_is_read() { return install_state.stage() >= directory_stage::unreadable; }

static const char* phase_name()
{
	if (install_state.step() == install_step::installing) return "installing";
	if (install_state.step() == install_step::finished) return "finished";
	static const char* const stages[] = {"searching", "reading", "unreadable", "ready"};
	return stages[int(install_state.stage())];
}

// One JSON object a line, for deployment tools: where the run is, in bytes and seconds.
static std::string progress_json(int code)
{
	static double done = 0; // the schedule is reset when the installation ends
	double total = double(install_state.disk_req) * 1000;
	if (install_state.step() == install_step::installing) done = double(install_schedule.totl_disk) * 1000;
	if (install_state.step() == install_step::finished && !install_state.got_failed_install) done = total;
	float elapsed = std::max(1.0f, frame_clock.real_time - install_started);
	double rate = install_state.step() == install_step::installing ? done / elapsed : 0;
	char numbers[200];
	snprintf(numbers, sizeof numbers,
	         ",\"bytes_done\":%.0f,\"bytes_total\":%.0f,\"rate\":%.0f,\"remaining_s\":%.0f,\"failures\":%d,\"from_memory\":%d",
	         done, total, rate, rate > 0 ? std::max(0.0, total - done) / rate : -1.0, install_state.got_failed_install + install_state.got_404,
	         install_state.signatures_remembered);
	std::string text = std::string("{\"phase\":") + json_text(code >= 0 ? "done" : phase_name()) +
	                   ",\"file\":" + json_text(install_state.crnt_file_name) + numbers + ",\"status\":" + json_text(screen_state.shown_status);
	if (code >= 0) text += ",\"exit_code\":" + std::to_string(code);
	return text + "}\n";
}

static std::string screen_text()
{
	std::string text = screen_state.shown_status + "\n";
	for (const std::string& line : screen_state.shown_lines)
		if (!line.empty()) text += "  " + line + "\n";
	return text;
}

// The progress when it changed, at most once a second unless `now`: the status line and message lines,
// or with --progress=json an object; `code` is the exit code of the run once it ends.
static void print_screen(bool now, int code = -1)
{
	std::string text = json_progress ? progress_json(code) : screen_text();
	if (text == last_printed || (!now && frame_clock.real_time - last_print < 1.0f)) return;
	fputs(text.c_str(), stdout);
	fflush(stdout);
	last_printed = text;
	last_print = frame_clock.real_time;
}

static void print_summary()
{
	int files = 0;
	float kb = 0;
	for (const file_history_struct& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (!v.want_to_grab_it) continue;
		++files;
		kb += v.disk_size;
	}
	float seconds = frame_clock.real_time - install_started;
	std::string size;
	set_size_str(kb, size);
	printf("Installed %d files, %s, in %.1f seconds (%.0f kilobytes/second).\n", files, size.c_str(), seconds,
	       seconds > 0 ? kb / seconds : kb);
	fflush(stdout);
}

// The files to install or delete, and how many of them are done.
static void count_files(int& done, int& total)
{
	done = total = 0;
	for (const file_history_struct& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (!v.want_to_grab_it && !v.want_to_nuke_it) continue;
		++total;
		if (v.want_to_grab_it ? v.on_disk : v.sig_have == "NONE") ++done;
	}
}

static void print_given_up()
{
	printf("No server delivered %zu files:\n", install_state.files_given_up.size());
	for (const std::string& path : install_state.files_given_up) printf("  %s\n", path.c_str());
	fflush(stdout);
}

static bool verifying = false, repairing = false;

// Says how many signatures the examination took from the signature memory (in JSON, every object does).
static void print_examined()
{
	if (json_progress) return;
	printf("Examined %zu files: %d signatures from the memory of the last examination, the others read afresh.\n",
	       sim_info.files.size(), install_state.signatures_remembered);
	fflush(stdout);
}

// One line (or object) for each file that differs from the distribution, then the totals. How many differ.
static int print_differences()
{
	int counts[state_elsewhere + 1] = {};
	for (const file_history_struct& h : sim_info.files) {
		file_state_enum state = file_state(h);
		++counts[state];
		if (state == state_current || state == state_elsewhere) continue;
		std::string path = dest_path_exp_of(h.versions.back().path);
		if (json_progress)
			printf("{\"phase\":\"verified\",\"state\":\"%s\",\"file\":%s}\n", file_state_name(state), json_text(path).c_str());
		else
			printf("%s: %s\n", file_state_name(state), path.c_str());
	}
	int differ = counts[state_outdated] + counts[state_modified] + counts[state_missing];
	const char* form = json_progress
		? "{\"phase\":\"verified\",\"files\":%d,\"current\":%d,\"outdated\":%d,\"modified\":%d,\"missing\":%d}\n"
		: "%d files: %d current, %d outdated, %d modified, %d missing.\n";
	printf(form, differ + counts[state_current], counts[state_current], counts[state_outdated], counts[state_modified],
	       counts[state_missing]);
	fflush(stdout);
	return differ;
}

static void finish(int code, const char* why = nullptr)
{
	// A verification's report is its output; the screen would offer an installation.
	if (!verifying || json_progress) print_screen(true, json_progress && !repairing ? code : -1);
	if (code == unattended_installed && install_state.step() == install_step::finished && !json_progress) print_summary();
	// What a repair left differing: files the user changed, kept as --modified says.
	if (repairing && code == unattended_installed && install_state.step() == install_step::finished && print_differences() > 0) code = unattended_differs;
	if (repairing && json_progress) print_screen(true, code);
	if (code == unattended_gave_up) print_given_up();
	if (why) fprintf(stderr, "%s\n", why);
	end_run(code);
}

// Looks at each frame as it is drawn and does what the user would.
static void unattended_frame()
{
	static const char* const no_disc = "No readable install disc was found.";
	static int finished_frames = 0;
	// No input will come to wake a waiting frame; while installing, and to the frame that reports the end,
	// the frames follow each other at once.
	shell_want_frame_within(install_state.step() == install_step::ready ? 1 / 60.0f : 0);
	if (!verifying || !directory_is_read()) print_screen(false);
	if (is_net && install_state.stage() == directory_stage::searching) {
		// Every server gets its rounds (--retries) at the directory file, as at the archives: one that
		// stalls or sends a refused file is only a failed try.
		const int failed = install_state.directory_tries_failed, refused = install_state.directory_tries_refused;
		if (install_state.num_servers <= 0) return finish(unattended_no_disc, "cannot reach any download server: the list of download servers names none");
		if (failed < retry_rounds * install_state.num_servers) return;
		std::string why = (refused == failed ? "no download server has an acceptable directory file: "
		                                     : "cannot reach any download server: ") + net_directory_problem();
		return finish(refused == failed ? unattended_refused_directory : unattended_no_disc, why.c_str());
	}
	if (!directory_is_read()) {
		if (frame_clock.real_time > disc_wait) finish(unattended_no_disc, no_disc);
		return;
	}
	if (install_state.stage() == directory_stage::unreadable) return finish(unattended_no_disc, no_disc);
	static bool examined = false;
	if (!examined) {
		examined = true;
		print_examined();
		if (verifying) return finish(print_differences() ? unattended_differs : unattended_installed);
		if (repairing) print_differences();
	}
	if (install_state.step() == install_step::installing) return;
	// The frame that ends the installation still shows its progress; the next one shows the result.
	if (install_state.step() == install_step::finished && ++finished_frames > 1)
		return finish(!install_state.got_failed_install ? unattended_installed
		              : install_state.out_of_space            ? unattended_no_space
		              : install_state.files_given_up.empty()  ? unattended_failed
		                                                      : unattended_gave_up);
	if (install_state.step() == install_step::finished) return;
	if (install_state.files_to_change == 0) return finish(unattended_installed);
	if (!screen_state.unwritable.empty()) return finish(unattended_failed, screen_state.unwritable.c_str());
	if (!install_enabled()) return finish(unattended_no_space);
	install_started = frame_clock.real_time;
	press_install();
	if (install_state.step() == install_step::installing) shell_want_frame_within(0); // the first slice at once, not a frame later
	if (install_state.step() == install_step::ready && !screen_state.agreed) finish(unattended_no_licence, "The licence agreement was not accepted: give --accept_eula to accept it.");
	else if (install_state.step() == install_step::ready) finish(unattended_failed);
}

void unattended_start()
{
	if (!cmdline.has_option("--unattended")) return;
	std::string modified = cmdline.get_option("--modified");
	if (modified == "overwrite") {
		modified_reply = select_replace_folder;
	} else if (!modified.empty() && modified != "keep") {
		raise_alert(0, "The option --modified takes keep or overwrite.", "It was: " + modified, "", "", t_exit);
	}
	std::string progress = cmdline.get_option("--progress");
	if (!progress.empty() && progress != "json")
		raise_alert(0, "The option --progress takes json.", "It was: " + progress, "", "", t_exit);
	json_progress = progress == "json";
	std::string retries = cmdline.get_option("--retries");
	if (!retries.empty()) {
		char* end = nullptr;
		long rounds = strtol(retries.c_str(), &end, 10);
		if (*end || rounds < 1 || rounds > 1000)
			raise_alert(0, "The option --retries takes a number of rounds from 1 to 1000.", "It was: " + retries, "", "",
			               t_exit);
		retry_rounds = int(rounds);
	}
	verifying = cmdline.has_option("--verify");
	repairing = cmdline.has_option("--repair");
	if (verifying && repairing)
		raise_alert(0, "The options --verify and --repair cannot be given together.", "", "", "", t_exit);
	running = true;
	install_progress.retry_rounds = unattended_retry_rounds;
	select_alert_asker = answer_modified;
	shell_frame_hook = unattended_frame;
}

bool unattended_running() { return running; }

void end_run(int code)
{
	exit_code = code;
	window_state.app_done = 1;
}

int unattended_exit_code() { return exit_code; }

int unattended_retry_rounds() { return retry_rounds; }

std::string unattended_stopped()
{
	int done, total;
	count_files(done, total);
	const std::string line = "Interrupted: " + std::to_string(done) + " of " + std::to_string(total) + " files done.";
	printf("%s\n", line.c_str());
	fflush(stdout);
	diag_log << line << "\n";
	exit_code = unattended_interrupted;
	return line;
}
