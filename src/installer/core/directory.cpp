#include "installer/core/directory.h"

#include <algorithm>

#include "installer/core/build_flags.h"
#include "installer/core/choose.h"
#include "installer/core/engine.h"
#include "installer/core/progress.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/mapped_text.h"
#include "platform/sys_files.h"
#include "installer/core/servers.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"

sim_info_struct sim_info;

int path_has_no_file(const std::string& path)
{
	return path.empty() || path.back() == '/';
}

int is_for_this_os(const file_version_struct& v)
{
	return v.os_type == install_state.download_os || v.os_type == 0 || (v.os_type == 6 && install_state.download_os == 3);
}

// The newer installer is offered by the same server whose files were too new for this one.
static std::string vendor_download_url()
{
	if (install_state.sel_server < 0 || install_state.sel_server >= install_state.num_servers) return "";
	return "http://" + install_state.server_name[install_state.sel_server] + install_state.server_path[install_state.sel_server];
}

void new_format(const std::string& path)
{
	const std::string url = vendor_download_url();
	raise_alert(0, "OK I am checking the Quorvik servers and I am finding file formats that are newer than I can understand!",
	               "In other words, you need to get a new installer!",
	               "Please download the newest installer from the Downloads section of " + (url.empty() ? "the Quorvik servers." : url),
	               path, t_alert);
	if (!url.empty() && install_progress.open_address) install_progress.open_address(url);
	install_state.set_step(install_step::finished);
	if (install_progress.end_program) install_progress.end_program();
}

static void fatal_path(const char* what, const std::string& path)
{
	raise_alert(0, what, "This is impossible to download or delete!", "It is:", path, t_exit);
}

// Field 7 of records that a network build never offers.
static bool net_skips(const std::string& name)
{
	return name.find("900 red terrain") != std::string::npos || name.find("Earth Orbit Textures") != std::string::npos;
}

// A network build has the directory file from a mirror: a path in it that leaves the installation
// condemns that mirror's copy, not the run. The file is fetched again, from another server.
static void refuse_mirror_directory(const std::string& path)
{
	const std::string url_path = install_state.server_path[install_state.sel_server] + "directory.txt.zip";
	diag_log << "Cannot use " << url_path << " from " << install_state.server_name[install_state.sel_server]
	    << ": it has a path that leaves the installation folder: " << path << "\n";
	download_failed(url_path, "");
}

// False when the record makes the whole file unusable.
static bool read_file_line(xmap_class& m, const std::string& prefix, const std::string& message)
{
	file_version_struct v;
	v.use_type = std::clamp(m.read_int(), 0, 4);
	v.os_type = std::clamp(m.read_int(), 0, 6);
	v.version_num = m.read_int();
	v.down_size = float(m.read_int());
	v.disk_size = float(m.read_int());
	v.sig_want = m.read_token();
	std::string name = m.read_rest();
	m.skip_eol();

	if (!(is_net && net_skips(name))) {
		// Exactly as long as it needs to be: prefix + name would keep the room of a doubled buffer.
		v.path.reserve(prefix.size() + name.size());
		v.path.append(prefix).append(name);
		if (sim_info.files.empty() || sim_info.files.back().versions.back().path != v.path)
			sim_info.files.emplace_back();
		if (path_has_no_file(v.path))
			fatal_path("I am reading the directory text file and found a path that has no file!", v.path);
		if (path_leaves_install(v.path)) {
			if (!is_net)
				fatal_path("I am reading the directory text file and found a path that leaves the installation folder!", v.path);
			refuse_mirror_directory(v.path);
			return false;
		}
		sim_info.files.back().versions.push_back(std::move(v));
	}
	if (install_state.file_lines_read++ % 500 == 0) {
		dir_progress_bar(0, float(m.mCrt - m.mBegin), float(m.mEnd - m.mBegin), 0, message, name);
		m.forget_passed();
	}
	return true;
}

void note_folders_of(const std::string& dest_path_exp)
{
	std::string folder;
	get_path_with_path(folder, dest_path_exp);
	while (folder.size() > install_state.dest_dir_path.size()) {
		install_state.deleted_files.insert(folder);
		std::string parent;
		get_path_with_path(parent, folder);
		if (parent.size() >= folder.size()) break;
		folder.swap(parent);
	}
}

// An interrupted run may have emptied the folders of dropped files without removing them: they count
// as changes, so that the next run removes them even when it has nothing else to do.
static int note_dropped_folders()
{
	for (const file_history_struct& h : sim_info.files)
		if (h.versions.back().sig_want == "GONE") note_folders_of(dest_path_exp_of(h.versions.back().path));
	return int(std::count_if(install_state.deleted_files.begin(), install_state.deleted_files.end(), sys_folder_is_empty));
}

directory_stage read_directory(const std::string& disk_path, const std::string& message)
{
	install_state.deleted_files.clear();
	install_state.down_req = 0;
	install_state.disk_req = 0;
	install_state.this_install_has_exes = 0;
	sim_info.files.clear();

	xmap_class m(disk_path);
	if (!m.mBegin)
		raise_alert(0, "I tried to read a directory file that does not exist!", "The file is:", disk_path, "", t_exit);
	static const int versions[] = {840, 900, 0};
	if (!m.check_file(bin_code_text, versions, "INSTALLER", nullptr)) {
		if (is_net) new_format(disk_path);
		return directory_stage::unreadable;
	}
	// Room for every history at once: a FILE line with a signature takes at least 47 bytes, so this
	// is seldom short, and the part never used costs address space only.
	sim_info.files.reserve(size_t(m.mEnd - m.mBegin) / 47 + 1);
	std::string prefix;
	while (m.mCrt < m.mEnd && !install_stop_requested()) {
		if (m.match_word("DIR")) {
			prefix = m.read_rest();
			m.skip_eol();
		} else if (m.match_word("FILE")) {
			if (!read_file_line(m, prefix, message)) {
				sim_info.files.clear();
				return directory_stage::searching;
			}
		} else {
			m.skip_line();
		}
	}
	examine_files(message);
	install_state.files_to_change += note_dropped_folders();
	return directory_stage::compared;
}
