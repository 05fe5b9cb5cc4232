#include "installer/screens.h"

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <filesystem>
#include <set>

#include "installer/core/build_flags.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/dest_lock.h"
#include "installer/core/directory_trust.h"
#include "installer/core/engine.h"
#include "installer/program.h"
#include "installer/core/media.h"
#include "installer/core/net_directory.h"
#include "installer/core/install_state.h"
#include "installer/core/progress.h"
#include "installer/licence_window.h"
#include "installer/unattended.h"
#include "io/files.h"
#include "io/zip.h"
#include "platform/sys_dialog.h"
#include "platform/sys_events.h"
#include "platform/sys_files.h"
#include "runtime/alert.h"
#include "runtime/frame_clock.h"
#include "shell/alert_display.h"
#include "shell/startup.h"
#include "shell/widgets.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"


screen_state_struct screen_state;

namespace {

enum { col_dark = 46, col_good = 13, col_problem = 1, col_failure = 69 };

struct message_struct {
	std::string text[3];
	int color[3] = {col_dark, col_dark, col_dark};
	void set(int i, const std::string& s, int c = col_dark)
	{
		text[i] = s;
		color[i] = c;
	}
};

bool first_call = true;

// What the screen says of where the installation comes from: the disc, or the download servers of the
// network build, which has no disc.
struct source_texts_struct {
	const char *looking, *reading, *unreadable, *unreadable_why, *waiting, *panel, *done_with, *for_the;
};

const source_texts_struct disc_texts = {
	"I am looking for an Velmora DVD now...",
	"I am reading the Velmora DVD now...",
	"I cannot read the directory file on this DVD!",
	"The disc may be damaged, or it is not an Velmora DVD this installer can read.",
	"Please insert an Velmora 9 DVD to begin.",
	"DVD: ",
	"% done with the DVD install, having installed ",
	" for the DVD install.",
};

const source_texts_struct server_texts = {
	"I am asking the download servers for the list of Velmora files now...",
	"I am reading the list of Velmora files now...",
	"I cannot read the list of Velmora files from the download servers!",
	"The servers may be busy or out of date; try again later, or another server list.",
	"Please wait while I reach a download server.",
	"Update: ",
	"% done with the update, having installed ",
	".",
};

const source_texts_struct& source = is_net ? server_texts : disc_texts;

void draw_background()
{
	OGL_2dquad(394, 49, 1.0f, 0, 0, 0, 0, 0, 768, 0, 0.75f, 1024, 768, 1, 0.75f, 1024, 0, 1, 0, 1, 5);
}

void find_media_and_directory()
{
	// The network build has its name and directory file from a server, and its server count from the mirror list.
	if (!is_net && install_state.num_servers == -1 && read_dvd_version()) install_state.num_servers = 0;
	// The first look is at once, then once a second; a disc found is read at once.
	bool look = frame_clock.act_puff1 || first_call;
	if (first_call) {
		screen_state.dir_path = install_state.temp_path + "directory.txt";
		screen_state.dir_path_path = install_state.temp_path;
		first_call = false;
	}
	if (is_net) {
		if (install_state.stage() == directory_stage::searching && (look || net_directory_in_flight())) net_directory_step();
		return;
	}
	if (install_state.stage() != directory_stage::searching) return;
	if (install_state.dvd_path.empty()) {
		if (look) check_any(0, 1);
		return;
	}
	std::string zip_path = install_state.dvd_path + install_state.install_name + "/directory.txt.zip";
	if (!disc_directory_trusted(install_state.dvd_path, zip_path)) return;
	int code = zip_to_file(zip_path, screen_state.dir_path_path);
	if (code == 0) {
		install_state.set_stage(directory_stage::extracted);
		return;
	}
	raise_alert(0, "DVD scan: The installer cannot extract a file.", "Error: " + error_str(code),
	               "Compressed File/" + zip_path, "Destination Path/" + screen_state.dir_path_path, t_exit);
}

void new_destination()
{
	reset_schedule();
	// A new destination has not been installed to yet, whatever this run did before.
	install_schedule.dir_done = 0;
	screen_state.informed = 0;
	screen_state.ready_note.clear();
	install_state.got_failed_install = 0;
	install_state.set_step(install_step::ready);
	if (install_state.stage() == directory_stage::compared) install_state.set_stage(directory_stage::extracted);
}

const float dest_x1 = 135, dest_y1 = 79, dest_x2 = 435, dest_y2 = 99;
const int dest_field = 1;

// Without a folder picker the destination box is a text field; Change Destination puts the keyboard in it.
void typed_destination(bool button_clicked)
{
	static std::string typed;
	if (button_clicked) BTN_focus_text_field(dest_field);
	if (BTN_text_field(dest_field, dest_x1, dest_y1, dest_x2, dest_y2, &typed, install_state.dest_dir_path) == 1 && type_dest_path(typed))
		new_destination();
}

void destination_controls()
{
	BTN_frame1(9, 285, 89, 300, 0);
	const bool can_change = install_state.step() == install_step::ready || install_state.step() == install_step::finished;
	const bool picker = sys_dialog_available();
	if (!can_change || picker) OGL_string(45, dest_x1 + 7, 86, OGL_fit_text(install_state.dest_dir_path, dest_x2 - dest_x1 - 14), 9999, 100, 0);
	if (!can_change) return;
	bool box_clicked = window_state.mouse_clicked && mouse_in_box(dest_x1, dest_y1, dest_x2, dest_y2);
	bool button_clicked = interface_rect(10, 78, 513, 166, 126, 22, 1, 1);
	if (!picker) return typed_destination(button_clicked);
	if ((button_clicked || box_clicked) && pick_dest_path() == 1) new_destination();
}

void panels()
{
	for (int i = 0; i < install_state.num_servers; ++i) BTN_is_int(142, 578 - 20.0f * i, &install_state.sel_server, i, install_state.server_desc[i]);
	interface_rect(0, 595, 644, 33, 128, 86, 0, 0);
	interface_icon(29, 608, 0);
	BTN_frame2(20, 135, 600, 790, 72, install_state.install_name != no_install_name ? source.panel + install_state.install_name : "");
	BTN_frame2(20, 935, 600, 80, 72, "Disk Reqmt");
	std::string size;
	set_size_str(install_state.disk_req, size);
	OGL_string(46, 954, 635, size, 700, 100, 0);
}

void status_line()
{
	int color = col_dark;
	if (install_schedule.dir_done) {
		screen_state.shown_status = "Installation Complete!";
		color = col_good;
	} else if (install_state.stage() == directory_stage::searching) {
		screen_state.shown_status = source.looking;
	} else if (install_state.stage() == directory_stage::extracted) {
		screen_state.shown_status = source.reading;
	} else if (install_state.stage() == directory_stage::unreadable) {
		screen_state.shown_status = source.unreadable;
		color = col_problem;
	} else if (install_state.step() == install_step::installing) {
		screen_state.shown_status = "I am installing this now...";
	} else if (install_state.files_to_change == 0) {
		screen_state.shown_status = "Already installed in the selected directory!";
	} else {
		screen_state.shown_status = "Not Installed in the selected directory!";
	}
	OGL_string(color, 154, 615, screen_state.shown_status, 700, 100, 0);
}

void completion_notice()
{
	if (screen_state.informed || !install_schedule.dir_done) return;
	screen_state.informed = 1;
	if (is_net) return raise_alert(0, "OK I have now brought Velmora up to date!", "", "", "", t_alert);
	raise_alert(0, "OK I have now installed this DVD!",
	               "Now look at the other DVDs you may have ordered. You will see maps of the world with certain areas hilighted.",
	               "Those hilighted areas are the areas of scenery contained on each DVD.",
	               "Simply exit this installer, and then run the installer on any of those DVDs to install the scenery on them. You may install, or not install, any of those DVDs you like... you will simply have Ocean in any area where you do not install scenery.",
	               t_alert);
}

// True when Install was pressed in this frame.
bool buttons()
{
	int enabled = install_enabled();
	const bool install = install_state.step() == install_step::ready && interface_rect(700, 78, 640, 166, 83, 22, enabled, enabled ? 1 : 2) && enabled;
	if (install) press_install();
	if (interface_rect(960, 78, 780, 166, 51, 22, 1, 1)) {
		reset_schedule();
		install_state.set_step(install_step::finished);
		window_state.app_done = 1;
	}
	return install;
}

// Why the destination cannot be written, or empty when it can. A destination still to be made is
// judged by the nearest folder above it that exists, where it would be made.
std::string unwritable_reason(const std::string& dest)
{
	std::string folder = dest;
	for (;;) {
		if (sys_can_write(folder)) return "";
		const int err = errno; // the system's reason for the refusal
		if (err != ENOENT) {
			const std::string reason = error_str(err);
			return "I cannot write to " + folder + ": " + reason + (reason.back() == '.' ? "" : ".");
		}
		std::string parent;
		get_path_with_path(parent, folder.substr(0, folder.size() - 1));
		if (parent.empty() || parent.size() >= folder.size()) return "";
		folder = parent;
	}
}

void ready_lines(message_struct& m)
{
	screen_state.totl_inst_rat = 0;
	screen_state.tot_availabl = -1;
	screen_state.tot_disk_req = install_state.disk_req;
	uint64_t free_bytes;
	if (sys_free_space(install_state.dest_dir_path, free_bytes)) screen_state.tot_availabl = float(double(free_bytes) * 0.001);
	screen_state.unwritable = unwritable_reason(install_state.dest_dir_path);
	if (install_state.stage() == directory_stage::searching) {
		m.set(0, source.waiting);
		return;
	}
	// An unreadable directory file leaves nothing compared: the status line says so, and why here.
	if (install_state.stage() == directory_stage::unreadable) {
		m.set(0, source.unreadable_why, col_problem);
		return;
	}
	if (install_state.files_to_change == 0) {
		m.set(0, "Velmora is already installed at this location.");
		m.set(1, "You can change the destination to install a second copy of Velmora.");
		return;
	}
	set_size_str(screen_state.tot_availabl, screen_state.tot_availabl_str);
	set_size_str(screen_state.tot_disk_req, screen_state.tot_disk_req_str);
	m.set(0, "You are about to install " + screen_state.tot_disk_req_str + " of files to get " + install_state.install_name + ".");
	if (screen_state.tot_disk_req > 0 && screen_state.tot_availabl > 0) {
		m.set(1, "You have " + screen_state.tot_availabl_str + " of drive space available for the selected directory.");
		screen_state.disk_space_avail = disk_space_sufficient(screen_state.tot_availabl, screen_state.tot_disk_req);
		if (screen_state.disk_space_avail) m.set(2, "Click Install to begin.", col_good);
		else m.set(2, "You don't have enough disk space to install this!", col_problem);
	}
	if (!screen_state.ready_note.empty()) m.set(2, screen_state.ready_note, col_problem);
	if (!screen_state.unwritable.empty()) m.set(2, screen_state.unwritable, col_problem);
}

std::string whole_number(long long n)
{
	char buf[16];
	int_to_str(int(n), buf, 1, 0);
	return buf;
}

// Installing takes the time between frames: a frame follows the slice at once, so the slice sets how
// often the progress is drawn, and drawing a frame with software OpenGL costs about what the slice does.
static const double install_slice_seconds = 1 / 30.0;

// Returns the kilobytes installed so far, also when the slice ended the installation (which resets the
// schedule's count): a finished installation shows its total.
float install_slice()
{
	double t0 = frame_clock_class::microsecs_tot() / 1000000.0;
	float installed = install_schedule.totl_disk;
	// Once the program is asked to end (its window closed), no more is begun.
	while (frame_clock_class::microsecs_tot() / 1000000.0 - t0 < install_slice_seconds && install_state.step() == install_step::installing &&
	       !window_state.app_done) {
		const bool ended = grab_files() != 0;
		installed = install_schedule.totl_disk;
		if (!ended) continue;
		install_state.set_step(install_step::finished);
		reset_schedule();
		if (!install_state.got_failed_install) installed = screen_state.tot_disk_req;
		shell_show_gathered_alerts();
	}
	return installed;
}

// The file the engine is at, by its name in the destination rather than its archive's.
std::string current_file_name()
{
	std::string name = install_state.crnt_file_name;
	for (const std::string suffix : {".zip", ".7z"})
		if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) name.resize(name.size() - suffix.size());
	return name;
}

void installing_lines(message_struct& m)
{
	const float installed = install_slice();
	screen_state.totl_inst_rat = screen_state.tot_disk_req > 0 ? installed / screen_state.tot_disk_req : 0;
	screen_state.totl_inst_rat = screen_state.totl_inst_rat < 0 ? 0 : (screen_state.totl_inst_rat > 1 ? 1 : screen_state.totl_inst_rat);
	const std::string file = current_file_name();
	switch (install_state.crnt_file_stat) {
	case file_action::deleting: m.set(0, "Deleting " + file + " because that file is no longer needed!"); break;
	case file_action::installing: m.set(0, "Reading and installing file " + file + "."); break;
	case file_action::skipping: m.set(0, "duplicate filename through file " + file + ", but not installing it because you already have this file."); break;
	case file_action::browsing: m.set(0, "Browsing through file " + file + ", but not installing it because you don't need this file."); break;
	}
	std::string done;
	set_size_str(installed, done);
	m.set(1, percent_text(screen_state.totl_inst_rat) + source.done_with + done + " of " + screen_state.tot_disk_req_str + source.for_the);
	if (screen_state.totl_inst_rat > 0.01f) {
		float elapsed = std::max(1.0f, frame_clock.real_time - install_schedule.star_time);
		m.set(2, "About " + remaining_time_text(int(sim_info.files.size()), install_schedule.stream_index[0], elapsed) + " left in the install, installing at " +
		             whole_number((long long)(installed / elapsed)) + " kilobytes/second.");
	}
}

void finished_lines(message_struct& m)
{
	if (!install_state.got_failed_install) {
		m.set(0, "Installation Complete!");
		return;
	}
	m.set(0, "The installation was not completed because an error occurred.", col_failure);
	m.set(1, "Velmora is not fully installed or updated and may not run correctly.", col_failure);
	m.set(2, "Contact Customer Support for help with this problem.", col_failure);
}

void draw_message_lines(const message_struct& m)
{
	// Lines 14 apart, as wrapped text has them, so that descenders and ascenders do not meet.
	BTN_frame2(20, 135, 28, 880, 46, "");
	for (int i = 0; i < 3; ++i) {
		screen_state.shown_lines[i] = m.text[i];
		OGL_string(m.color[i], screen_state.text_x, 64 - 14.0f * i, m.text[i], 9999, 100, 0);
	}
}

void draw_progress_bar()
{
	BTN_frame1(4, 574, 15, 884, 0);
	float centre, width;
	if (install_state.step() == install_step::installing && progress_fill(screen_state.totl_inst_rat, centre, width)) BTN_frame1(5, centre, 15, width, 0);
}

// The folders along the destination's path and under it, by their paths without a trailing '/'. Links
// are not followed: no folder is listed twice or without end.
std::set<std::string> folders_of(const std::string& dest)
{
	namespace fs = std::filesystem;
	std::set<std::string> folders;
	std::error_code ec;
	const fs::path top = fs::path(dest).parent_path();
	for (fs::path p = top; p.has_relative_path(); p = p.parent_path())
		if (fs::is_directory(p, ec)) folders.insert(p.string());
	for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end; it.increment(ec))
		if (it->is_directory(ec) && !it->is_symlink(ec)) folders.insert(it->path().string());
	return folders;
}

// Removes the folders that are not among `before` and are empty, the deepest first.
void remove_new_empty_folders(const std::set<std::string>& before, const std::string& dest)
{
	std::vector<std::string> made;
	for (const std::string& folder : folders_of(dest))
		if (!before.count(folder)) made.push_back(folder);
	std::sort(made.begin(), made.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
	std::error_code ec;
	for (const std::string& folder : made) std::filesystem::remove(folder, ec); // a folder that holds something stays
}

} // namespace

int install_enabled() { return screen_state.disk_space_avail && screen_state.unwritable.empty() && install_state.step() != install_step::installing && install_state.stage() == directory_stage::compared && install_state.files_to_change > 0; }

void press_install()
{
	reset_schedule();
	install_state.got_failed_install = 0;
	// The destination may have been changed since the directory file was taken.
	std::string rollback = directory_rollback_problem(install_state.dest_dir_path);
	if (!rollback.empty()) {
		raise_alert(0, "I will not install this directory file into " + install_state.dest_dir_path + ": " + rollback + ".", "", "", "", t_alert);
		return;
	}
	screen_state.ready_note.clear();
	// The licence comes first, so that declining it makes nothing on disk and asks nothing.
	if (handle_EULA() != 1) {
		screen_state.ready_note = "You declined the licence agreement, so nothing was installed.";
		return;
	}
	install_state.files_given_up.clear();
	const std::set<std::string> folders_before = folders_of(install_state.dest_dir_path);
	// A failure that stops many folders or files is said once, with how often it happened.
	shell_gather_alerts();
	make_dirs();
	install_state.set_step(install_step::installing);
	if (choose_files() != 0) {
		keep_installed_release(install_state.dest_dir_path);
		return;
	}
	remove_new_empty_folders(folders_before, install_state.dest_dir_path);
	screen_state.ready_note = "The installation was cancelled; nothing was changed.";
	install_state.set_step(install_step::ready);
	shell_show_gathered_alerts();
}

int disk_space_sufficient(float availabl, float need) { return availabl > need ? 1 : 0; }

bool progress_fill(float rat, float& centre, float& width)
{
	if (rat <= 0.02f) return false;
	float x1 = std::trunc(screen_state.base_x1);
	float xp = std::trunc(screen_state.base_x1 + rat * (screen_state.base_x2 - screen_state.base_x1));
	centre = std::round((x1 + xp) / 4) * 2;
	width = std::round((xp - x1) / 4) * 4;
	return true;
}

std::string percent_text(float rat) { return one_decimal(rat * 100.0, 2); }

std::string remaining_time_text(int files, int position, float elapsed)
{
	int remaining = std::max(0, files - position);
	// Until stream 0 has passed a file there is no rate to go by; the estimate waits for one.
	if (position <= 0) return "some time";
	double s = remaining / (position / double(elapsed));
	if (s < 120) return whole_number((long long)s) + " seconds";
	if (s < 7200) return whole_number((long long)(s / 60)) + " minutes";
	return whole_number((long long)(s / 3600)) + " hours";
}

void APP_update()
{
	// The buttons change with the step: the keyboard's focus starts afresh rather than land on another.
	static install_step focus_step = install_step::ready;
	if (install_state.step() != focus_step) {
		focus_step = install_state.step();
		BTN_clear_key_focus();
	}
	draw_background();
	find_media_and_directory();
	destination_controls();
	if (install_state.stage() == directory_stage::extracted) {
		follow_renamed_install();
		if (!lock_destination(install_state.dest_dir_path)) {
			raise_alert(0, "Another run of the installer is working on this folder.", install_state.dest_dir_path,
			               "Try again when it has ended.", "", t_alert);
			return end_run(unattended_busy);
		}
		install_state.set_stage(read_directory(screen_state.dir_path, "Scanning directory text file to see if you already have Velmora installed..."));
	}
	panels();
	status_line();
	completion_notice();
	// What was drawn so far shows the screen before the press: the frame is drawn again as it left it.
	if (buttons()) {
		window_state.mouse_clicked = 0;
		BTN_begin_focus_ring();
		return APP_update();
	}
	message_struct m;
	const install_step step = install_state.step();
	if (step == install_step::ready) ready_lines(m);
	else if (step == install_step::installing) installing_lines(m);
	else finished_lines(m);
	if (install_state.got_404 && !rejected_archive.server.empty()) {
		m.set(0, "The server at " + rejected_archive.server + " sent a bad archive of '" + rejected_archive.path + "':", col_failure);
		m.set(1, rejected_archive.reason + ".", col_failure);
		m.set(2, "I am asking another server for it now...", col_failure);
	} else if (install_state.got_404) {
		m.set(0, "I can NOT download the file '" + install_state.crnt_file_path + "'!", col_failure);
		if (!install_state.refused_certificate.empty())
			m.set(1, "The server's certificate is refused: " + install_state.refused_certificate + ".", col_failure);
		else
			m.set(1, "Your internet connection may not be working, or the server could be undergoing maintainance or an upgrade right now.", col_failure);
		m.set(2, "I am trying another server now to see if I can still get you a download...", col_failure);
	}
	draw_message_lines(m);
	draw_progress_bar();
	// Installing and fetching the directory file move on without input; the rest waits for the user.
	if (install_state.step() == install_step::installing) shell_want_frame_within(0);
	if (net_directory_in_flight()) shell_want_frame_within(1 / 60.0f);
}

void draw_dir_progress(float fill, const std::string& message1, const std::string& message2, const std::string& rel_path_exp)
{
	draw_background();
	float left = std::trunc((window_state.win_dx - 512) / 2), bottom = std::trunc((window_state.win_dy - 138) / 2);
	BTN_frame2(15, left, bottom, 512, 138, "");
	BTN_frame2(13, left + 20, bottom + 20, 472, 98, "");
	float x1 = left + 30, x2 = left + 482;
	BTN_frame1(4, (x1 + x2) / 2, bottom + 35, x2 - x1, 0);
	BTN_frame1(5, x1 + fill * (x2 - x1) / 2, bottom + 35, fill * (x2 - x1), 0);
	OGL_string(46, left + 32, bottom + 100, message1, 452, 100, 0);
	OGL_string(46, left + 32, bottom + 80, message2, 452, 100, 0);
	OGL_string(45, left + 32, bottom + 60, rel_path_exp, 452, 100, 0);
	OGL_sbuff();
}

// The window's side of the reports of reading and examining. A close of the window asks them to stop
// (looked for at the start of each and every 20 ms). The examination never waits long on the drawing:
// with software OpenGL on a large window one drawing can take longer than examining thousands of files,
// so the box is drawn at most 30 times a second and only as often as drawing it takes an eighth of the
// time, and not at all in the first quarter of a second: a quick examination goes by unseen.
static void show_dir_progress(int stage, dir_progress_struct& p)
{
	if (!window_state.ogl_inited) return;
	static uint64_t next_look = 0, next_draw = 0;
	static int last_stage = -1;
	const uint64_t now = frame_clock_class::microsecs_tot();
	if (stage != last_stage) {
		last_stage = stage;
		next_look = now;
		next_draw = now + 250000;
	}
	if (now >= next_look) {
		next_look = now + 20000;
		if (sys_quit_pending()) window_state.app_done = 1;
	}
	if (now < next_draw) return;
	++p.drawn;
	draw_dir_progress(p.fill, p.message1, p.message2, p.rel_path_exp);
	const uint64_t drawn = frame_clock_class::microsecs_tot();
	next_draw = drawn + std::max<uint64_t>(1000000 / 30, 7 * (drawn - now));
}

void screens_register_progress()
{
	install_progress.show = show_dir_progress;
	install_progress.stop_requested = [] { return window_state.app_done != 0; };
	install_progress.end_program = [] { window_state.app_done = 1; };
	install_progress.open_address = go_to_URL;
}

void show_interrupted(const std::string& line)
{
	if (!window_state.ogl_inited || window_state.win_hidden) return;
	shell_start_window(0, 0);
	draw_background();
	message_struct m;
	m.set(0, line, col_failure);
	draw_message_lines(m);
	OGL_sbuff();
	sys_wait_event(1500);
}
