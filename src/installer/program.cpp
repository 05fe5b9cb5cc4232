#include "installer/program.h"
#include "installer/screens.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "installer/core/build_flags.h"
#include "installer/core/choose.h"
#include "installer/core/dest_lock.h"
#include "installer/core/directory_trust.h"
#include "installer/core/engine.h"
#include "installer/core/media.h"
#include "installer/core/servers.h"
#include "installer/core/signature_memory.h"
#include "installer/core/install_state.h"
#include "installer/licence_window.h"
#include "installer/unattended.h"
#include "io/directory_signature.h"
#include "io/files.h"
#include "io/replace_file.h"
#include "io/pref.h"
#include "net/http.h"
#include "net/mirrors.h"
#include "platform/sys_files.h"
#include "platform/sys_info.h"
#include "runtime/file_pickers.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "shell/alert_display.h"
#include "shell/startup.h"
#include "shell/main_loop.h"


// Every later path is the destination followed by a relative path: without its separator the names
// would run together.
static void ensure_folder_path(std::string& folder)
{
	if (!folder.empty() && folder.back() != '/') folder += '/';
}

// A folder named relative to the current folder would mean another place once saved.
static std::string absolute_folder(const std::string& path)
{
	std::error_code ignored;
	std::string folder = utf8_of_path(std::filesystem::absolute(utf8_path(path), ignored).lexically_normal());
	set_path_to_right_dirchars(folder); // a drive-style path keeps only its prefix's backslash
	ensure_folder_path(folder);
	return folder;
}

std::string destination_from_args(const std::vector<std::string>& args)
{
	return args.empty() || args[0].empty() ? "" : absolute_folder(args[0]);
}

static const char* const installer_usage =
	"Usage: velmora-installer [options] [--] [DESTINATION]\n"
	"\n"
	"Installs Velmora from its install disc into DESTINATION (one word: quote a folder whose name has\n"
	"blanks), else into the folder of the last run, else into $HOME/Velmora 9/.\n"
	"\n"
	"--media=PATH: also look for the install disc at PATH (a mounted disc image or a disc folder).\n";

static const char* const updater_usage =
	"Usage: velmora-updater [options] [--] [DESTINATION]\n"
	"\n"
	"Brings the Velmora installation in DESTINATION (one word: quote a folder whose name has blanks),\n"
	"else in the folder of the last run, else in $HOME/Velmora 9/, up to date from the download servers.\n"
	"\n"
	"--servers=PATH: the list of download servers (else $XDG_CONFIG_HOME/velmora/servers.txt,\n"
	"  /etc/velmora/servers.txt, then servers.txt beside the program).\n"
	"--retries=N: with --unattended, rounds over the servers a download may fail before it is given up.\n"
	"--ca-file=FILE: also trust the certificate authority in FILE (PEM) for https:// servers.\n"
	"--limit-rate=KB/s: download at most that many kilobytes a second, all servers together.\n"
	"--no-patches: download every changed file's whole archive, never a patch from the installed copy.\n";

static const char* const common_usage =
	"--unattended: install with nobody at the screen; prints progress, ends with an exit code.\n"
	"--accept_eula: with --unattended, accept the licence agreement.\n"
	"--modified=keep|overwrite: with --unattended, keep (default) or replace files the user changed.\n"
	"--progress=json: with --unattended, print one JSON object a line (phase, file, bytes done and total,\n"
	"  rate in bytes a second, remaining seconds, failures) instead of the status lines.\n"
	"--trusted-key=FILE: take only a directory file signed by this public key (PEM) instead of the\n"
	"  key built into the program.\n"
	"--allow-unsigned: take a directory file that is unsigned or not signed by the trusted key (said on\n"
	"  the screen and in the log).\n"
	"--allow-downgrade: install a signed release older than the one installed in DESTINATION.\n"
	"--verify: examine the installation and report, one line a file that differs (outdated, modified or\n"
	"  missing), then the totals; changes nothing (it keeps only the log and the signatures it took).\n"
	"  Exit code 0 when all is current, else 8.\n"
	"--repair: install what is outdated or missing, with nobody at the screen (as --unattended);\n"
	"  files the user changed follow --modified.\n"
	"--full: read every file afresh, without the signatures remembered from the last examination.\n"
	"--log=PATH: write the diagnostics log to PATH.\n"
	"--window=WxH: open the window at W x H pixels instead of fitting it to the desktop.\n"
	"--pref:TAG=VALUE: set a preference for this run (saved when the preference file is written at exit).\n"
	"--fps_test: alerts are only logged and the preference file is not written.\n"
	"--version: print the program's version and the fingerprint of the trusted key built in, and quit.\n"
	"\n"
	"Exit codes: 0 installed or already installed, 1 failed, 2 no disc or server, or a usage error,\n"
	"3 not enough disk space, 4 licence not accepted, 5 downloads given up (--retries), 6 interrupted,\n"
	"7 another run holds this destination, 8 (--verify, --repair) files differ from the distribution,\n"
	"9 every download server's directory file was refused (--retries rounds).\n"
	"\n";

// The installer's own usage and options, which the command line adds to the shared flags.
static void describe_command_line()
{
	cmdline.program_usage = std::string(is_net ? updater_usage : installer_usage) + common_usage;
	cmdline.program_options = {"--unattended", "--accept_eula", "--modified", "--progress", "--trusted-key", "--allow-unsigned",
	                           "--allow-downgrade", "--verify", "--repair", "--full"};
	std::string no_key;
	std::string fingerprint = key_fingerprint(trusted_key(no_key));
	cmdline.version_details = "Trusted key (SHA-256 of the public key built in): " + (fingerprint.empty() ? "none" : fingerprint) + "\n";
	// A verification writes nothing but its log: no preference file either, as in a frame-rate test.
	cmdline.implied_options = {{"--verify", "--unattended"}, {"--verify", "--fps_test"}, {"--repair", "--unattended"}};
	if (is_net) cmdline.program_options.insert(cmdline.program_options.end(), {"--servers", "--retries", "--ca-file", "--limit-rate", "--no-patches"});
	else cmdline.program_options.push_back("--media");
	cmdline.max_args = 1;
}

void bind_prefs()
{
	pref.binds = {
		{"_use_max_cpu", &window_state.use_max_cpu, nullptr},
		{"_rename_folder", &install_state.rename_folder, nullptr},
		{"_stream_count", &install_state.stream_count, nullptr},
		{"_log_actions", &install_state.log_actions, nullptr},
		{"_always_ask_dir", &install_state.always_ask_dir, nullptr},
		{"_dest_dir_path", nullptr, &install_state.dest_dir_path},
		{"_proxy_host", nullptr, &http.ProxyHost},
		{"_proxy_port", nullptr, &http.ProxyPort_str},
		{"_proxy_port_int", &http.ProxyPort_int, nullptr},
		{"_min_rate", &http.min_rate, nullptr},
		{"_rate_window", &http.rate_window, nullptr},
		{"_ca_file", nullptr, &http.ca_file},
		{"_limit_rate", &http.limit_rate, nullptr},
		{"_trusted_key", nullptr, &trusted_key_path},
		{"_full_examination", &full_examination, nullptr},
	};
}

static void log_well_known_folders()
{
	static const char* const prefixes[] = {"os_dir_this_app\t\t=", "os_dir_desktop\t\t=", "os_dir_default_apps\t=",
	                                       "os_dir_temp\t\t\t=", "os_dir_prefs\t\t\t="};
	for (int kind = 0; kind < 5; ++kind) {
		std::string folder;
		get_OS_abs_path(os_folder(kind), folder);
		diag_log << prefixes[kind] << folder << "\n";
	}
	diag_log << "\n";
}

static void assign_start_values()
{
	install_state.set_step(install_step::ready);
	install_state.got_404 = 0;
	install_state.got_failed_install = 0;
	install_state.num_servers = -1;
	install_state.sel_server = 0;
	install_state.set_stage(directory_stage::searching);
	install_state.crnt_file_stat = file_action::browsing;
	install_state.crnt_file_rat = 0;
	window_state.use_max_cpu = 0;
	install_state.rename_folder = 1;
	install_state.always_ask_dir = 0;
	install_state.stream_count = 0;
	install_state.down_req = 0;
	install_state.disk_req = 0;
	install_state.download_os = 2;
}

// Settings from the preference file (or --pref:) that cannot be meant fall back to their defaults.
static void check_pref_values(const std::string& default_dest)
{
	auto fall_back = [](const char* tag, const std::string& value) {
		diag_log << "The preference " << tag << " " << value << " is out of range: the default is used.\n";
	};
	if (install_state.dest_dir_path.empty()) install_state.dest_dir_path = default_dest; // an empty destination names no folder
	if (install_state.stream_count < 0) {
		fall_back("_stream_count", std::to_string(install_state.stream_count));
		install_state.stream_count = 0;
	}
	if (http.ProxyPort_int < 0 || http.ProxyPort_int > 65535) {
		fall_back("_proxy_port_int", std::to_string(http.ProxyPort_int));
		http.ProxyPort_int = 0;
	}
}

// Our folders in the system's temporary folder are named "velmora-PID-XXXXXX".
static const std::string temp_prefix = "velmora-";

// The folders of earlier runs that were killed before they could remove theirs.
static void sweep_stale_temp_folders(const std::string& system_temp)
{
	std::vector<std::string> names;
	std::vector<int> types;
	opensave_getitems(system_temp, 0, names, types);
	for (size_t i = 0; i < names.size(); ++i) {
		if (types[i] != 1 || names[i].compare(0, temp_prefix.size(), temp_prefix) != 0) continue;
		int pid = atoi(names[i].c_str() + temp_prefix.size());
		std::error_code ignored;
		if (pid > 0 && sys_process_is_gone(pid) && sys_owned_by_this_user(system_temp + names[i]))
			std::filesystem::remove_all(utf8_path(system_temp + names[i]), ignored);
	}
}

int installer_main(const char* cmd_line)
{
	const char* argv[] = {cmd_line};
	log_to_program_folder = install_type == 0;
	describe_command_line();
	shell_app_update = APP_update;
	screens_register_progress();
	shell_init(1, argv);
	log_well_known_folders();
	// The default destination sits in the user's home folder, which stands in for the program-files folder.
	std::string home;
	get_OS_abs_path(os_folder::home, home);
	install_state.dest_dir_path = home + "Velmora 9" + "/";
	diag_log << "dest_dir_path=" << install_state.dest_dir_path << "\n";
	// The downloads and the directory file go to a folder of our own: names in the shared temporary
	// folder could be taken over by another user of the machine.
	std::string system_temp;
	get_OS_abs_path(os_folder::temp, system_temp);
	sweep_stale_temp_folders(system_temp);
	install_state.temp_path = sys_make_private_folder(system_temp, temp_prefix + std::to_string(sys_process_id()) + "-");
	if (install_state.temp_path.empty())
		raise_alert(0, "I cannot make a private folder for the downloads and the directory file.", "In: " + system_temp,
		            std::string("Error: ") + std::strerror(errno), "Set TMPDIR to a folder you can write.", t_exit);
	alert_texts.text[602] = "OK";
	install_state.install_name = no_install_name;
	assign_start_values();
	select_alert_asker = ask_in_question_window;
	unattended_start();
	if constexpr (is_net) {
		std::string problem = read_server_list();
		if (!problem.empty()) raise_alert(0, "I cannot use the list of download servers.", problem, "", "", t_alert);
	} else {
		check_any(0, 0);
	}
	bind_prefs();
	std::string default_dest = install_state.dest_dir_path;
	pref_class::IO_set(11, 0);
	check_pref_values(default_dest);
	if constexpr (is_net) read_transport_options();
	install_state.dest_dir_path = absolute_folder(install_state.dest_dir_path);
	diag_log << "After searching, I think that dvd_path=" << install_state.dvd_path << "\n";
	std::string given = destination_from_args(cmdline.args);
	if (!given.empty()) install_state.dest_dir_path = given;
	else if (install_state.always_ask_dir) pick_dest_path();
	while (!window_state.app_done) shell_frame();
	// Closed in the middle of an installation (the window, SIGINT or SIGTERM): the archives already
	// downloaded are unpacked before the pool stops, the transfers in flight are ended, and the run says
	// how far it came, on the screen too while the window is there.
	if (install_state.step() == install_step::installing) {
		reset_schedule();
		show_interrupted(unattended_stopped());
	}
	save_remembered(install_state.dest_dir_path); // what the engine installed since the examination
	shell_finish(1);
	unlock_destination();
	std::error_code ignored;
	std::filesystem::remove_all(utf8_path(install_state.temp_path), ignored);
	return unattended_exit_code();
}

// A folder whose name holds a new line or another control character would change the shape of the
// preference file it is saved to: it is turned down, and the user can choose again.
static bool refuse_control_characters(const std::string& folder)
{
	if (!holds_control_character(folder)) return false;
	raise_alert(0, "This folder cannot be used: its name holds a control character (a new line or the like).",
	            escape_control_characters(folder), "Please choose another folder.", "", t_alert);
	return true;
}

int pick_dest_path()
{
	char buf[2048];
	snprintf(buf, sizeof buf, "%s", install_state.dest_dir_path.c_str());
	if (!GetFilePathFromUser(2, "Pick a folder to install Velmora to! Be sure to pick your existing folder if you already have one!",
	                         "This is my Velmora destination", 1, install_state.dest_dir_path.c_str(), buf))
		return 0;
	// A choice too long for the program's paths is turned down, not fatal: the user can choose again.
	if (strlen(buf) > max_path_len) {
		diag_log << "The chosen path is too long: " << buf << "\n";
		return 0;
	}
	if (refuse_control_characters(buf)) return 0;
	install_state.dest_dir_path = buf;
	if (path_is_to_a_sim()) return 1;
	install_state.dest_dir_path += (install_state.install_name == no_install_name ? std::string("Velmora 9") : install_state.install_name) + "/";
	return 1;
}

int type_dest_path(const std::string& typed)
{
	if (typed.find_first_not_of(' ') == std::string::npos || refuse_control_characters(typed)) return 0;
	std::string folder = absolute_folder(typed);
	if (folder.size() > max_path_len) {
		diag_log << "The typed path is too long: " << typed << "\n";
		return 0;
	}
	install_state.dest_dir_path = folder;
	return 1;
}

int path_is_to_a_sim()
{
	std::vector<std::string> names;
	std::vector<int> types;
	opensave_getitems(install_state.dest_dir_path, 0, names, types);
	static const char* const wanted[] = {"Airfoils", "Instructions", "Output", "Resources"};
	for (const char* w : wanted) {
		bool found = false;
		for (size_t i = 0; i < names.size() && !found; ++i) found = types[i] == 1 && names[i].find(w) != std::string::npos;
		if (!found) return 0;
	}
	return 1;
}
