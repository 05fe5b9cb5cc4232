#include "installer/core/choose.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <vector>

#include "installer/core/directory.h"
#include "installer/core/directory_sums.h"
#include "installer/core/engine.h"
#include "installer/core/patch_index.h"
#include "installer/core/progress.h"
#include "installer/core/signature_memory.h"
#include "installer/core/signature_read_ahead.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/replace_file.h"
#include "io/md5.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"

select_alert_func select_alert_asker = nullptr;

// The part of a manifest path below the installation folder.
static std::string_view below_install(std::string_view path)
{
	size_t cut = path.find('/');
	return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void trim_dest_folder(std::string& path)
{
	path.erase(0, path.size() - below_install(path).size());
}

int path_leaves_install(const std::string& path)
{
	std::string rel(below_install(path));
	// An empty part is a path with no file, which has an alert of its own.
	return !rel.empty() && (has_drive_prefix(rel) || !entry_name_stays_inside(rel)) ? 1 : 0;
}

std::string dest_path_exp_of(const std::string& manifest_path)
{
	std::string rel = manifest_path;
	trim_dest_folder(rel);
	return install_state.dest_dir_path + rel;
}

// What the examination puts in `sig_have` for a FIFO, socket or device where the installation has a
// file: it is never read, replaced or deleted.
static const char special_sig[] = "SPECIAL";

static void report_special_files(const std::vector<std::string>& paths)
{
	if (paths.empty()) return;
	raise_alert(0, "I found something that is not a regular file where Velmora has a file!",
	               "I will leave it alone, and not install or delete it:", paths.front(),
	               paths.size() > 1 ? std::to_string(paths.size()) + " such files in all; every one is in the log."
	                                : "",
	               t_alert);
}

std::string examining_text()
{
	if (install_state.signatures_remembered == 0) return "Currently EXAMINING the hard disk.";
	return "Currently EXAMINING the hard disk: " + std::to_string(install_state.signatures_remembered) + " signatures from memory.";
}

// An empty file has no signature of its own; it is the distribution's file when that is empty too.
static bool is_empty_file(const std::string& path)
{
	sys_status_struct st;
	return file_status(path, st) == 0 && st.kind == sys_kind::file && st.size == 0;
}

// What one file's signature makes of its current version, and what it adds to the sizes needed.
static void account_file(file_version_struct& v, const signed_file_struct& got, std::vector<std::string>& special)
{
	v.sig_have = got.sig;
	if (got.special) {
		v.sig_have = special_sig;
		special.push_back(dest_path_exp_of(v.path));
		diag_log << "Not a regular file, left alone: " << special.back() << "\n";
	}
	if (v.sig_have == "NONE" && v.sig_want == empty_file_sig && is_empty_file(dest_path_exp_of(v.path)))
		v.sig_have = empty_file_sig;
	v.on_disk = v.sig_want == v.sig_have;
	if (!is_for_this_os(v) || v.sig_have == special_sig) return;
	if (v.sig_want == "GONE" && v.sig_have != "NONE") ++install_state.files_to_change;
	if (v.sig_want != "GONE" && !v.on_disk) {
		++install_state.files_to_change;
		install_state.down_req += patch_kilobytes(patch_for(v), v);
		install_state.disk_req += v.disk_size;
		if (v.os_type >= 1 && v.os_type <= 3) install_state.this_install_has_exes = 1;
	}
}

// A file read by its SHA-256 is the version the list gives that SHA-256, whose MD5 then stands for it.
// A file that is no listed version stands for the first half of its SHA-256: no version's MD5 is that
// (it would take a preimage of SHA-256), and the memory keeps it as it keeps a signature.
static std::string md5_by_sha256(const std::string& path, const std::string& sha256)
{
	const file_sum_struct* sum = directory_sums.by_sha256(path, sha256);
	return sum ? sum->md5 : sha256.substr(0, empty_file_sig.size());
}

// The workers end with this call, so that none still asks the memory once it lets go of what it read.
static void sign_all(const std::string& message, const sig_memory_class* memory, digest_kind kind, std::vector<std::string>& special)
{
	std::vector<file_history_struct>& files = sim_info.files;
	size_t n = files.size();
	size_t every = std::max<size_t>(1, n / 200);
	sign_ahead_class signer(n, [&files](size_t i) { return dest_path_exp_of(files[i].versions.back().path); }, memory, kind);
	for (size_t i = 0; i < n && !install_stop_requested(); ++i) {
		file_version_struct& v = files[i].versions.back();
		if (i % every == 0) dir_progress_bar(0, float(i), float(n), 1, message, dest_path_exp_of(v.path));
		signed_file_struct got = signer.take(i);
		if (kind == digest_kind::sha256 && !got.remembered && got.sig != "NONE") got.sig = md5_by_sha256(v.path, got.sig);
		install_state.signatures_remembered += got.remembered;
		if (got.stamped) sig_memory.note(i, got.stamp, got.sig, !got.remembered);
		account_file(v, got, special);
	}
}

void examine_files(const std::string& message)
{
	install_state.files_to_change = 0;
	install_state.signatures_remembered = 0;
	std::vector<std::string> special;
	bool trust_memory = !full_examination && !cmdline.has_option("--full");
	// Nothing below the destination is read through a link; a new destination is guarded once it is made.
	guard_dest_folder(install_state.dest_dir_path);
	// With the list of SHA-256 signatures a file is known by its SHA-256 alone.
	digest_kind kind = directory_sums.present() ? digest_kind::sha256 : digest_kind::md5;
	if (trust_memory) sig_memory.load(install_state.dest_dir_path, kind);
	sig_memory.start(kind);
	sign_all(message, trust_memory ? &sig_memory : nullptr, kind, special);
	sig_memory.forget_loaded();
	save_remembered(install_state.dest_dir_path);
	report_special_files(special);
}

int select_alert(const std::string& dest_path_exp, int is_gone)
{
	return select_alert_asker ? select_alert_asker(dest_path_exp, is_gone) : select_cancel;
}

static bool contains(const std::vector<std::string>& dirs, const std::string& dir)
{
	return std::find(dirs.begin(), dirs.end(), dir) != dirs.end();
}

static bool some_version_is(const file_history_struct& h, const sig_text_class& sig)
{
	return std::any_of(h.versions.begin(), h.versions.end(), [&](const file_version_struct& r) { return r.sig_want == sig; });
}

file_state_enum file_state(const file_history_struct& h)
{
	const file_version_struct& v = h.versions.back();
	bool is_gone = v.sig_want == "GONE", absent = v.sig_have == "NONE";
	if (!is_for_this_os(v)) return state_elsewhere;
	if (v.sig_have == special_sig) return state_modified;
	if (v.on_disk || (is_gone && absent)) return state_current;
	if (absent) return state_missing;
	return some_version_is(h, v.sig_have) ? state_outdated : state_modified;
}

const char* file_state_name(file_state_enum state)
{
	static const char* const names[] = {"current", "outdated", "modified", "missing", "elsewhere"};
	return names[state];
}

int choose_files()
{
	std::vector<std::string> dosave_dirs, nosave_dirs;
	for (file_history_struct& h : sim_info.files) {
		file_version_struct& v = h.versions.back();
		bool act = false;
		if (is_for_this_os(v) && v.sig_have != special_sig) {
			bool is_gone = v.sig_want == "GONE";
			bool is_ondisk = v.sig_have != "NONE";
			bool is_latest = is_ondisk && v.sig_have == v.sig_want;
			bool is_custom = is_ondisk && !is_latest && !some_version_is(h, v.sig_have);
			if (!is_ondisk)
				act = !is_gone;
			else if (!is_custom)
				act = !is_latest;
			else {
				std::string dest_path_exp = dest_path_exp_of(v.path);
				std::string path_only;
				get_path_with_path(path_only, dest_path_exp);
				if (contains(dosave_dirs, path_only))
					act = true;
				else if (!contains(nosave_dirs, path_only)) {
					diag_log << "File: " << dest_path_exp << "  sig_want=" << v.sig_want << "  sig_have=" << v.sig_have << "\n";
					switch (select_alert(dest_path_exp, is_gone)) {
					case select_replace: act = true; break;
					case select_keep: break;
					case select_replace_folder: act = true; dosave_dirs.push_back(path_only); break;
					case select_keep_folder: nosave_dirs.push_back(path_only); break;
					default: return 0;
					}
				}
			}
			v.want_to_grab_it = act && !is_gone;
			v.want_to_nuke_it = act && is_gone;
		} else {
			v.want_to_grab_it = v.want_to_nuke_it = 0;
		}
	}
	return 1;
}

void make_dir_error(const std::string& path, int err)
{
	raise_alert(0,
	               "I am unable to install or update Velmora. An error occurred while creating new folders. Make sure you are installing to a directory that you have access to!",
	               "Error: " + error_str(err), "Install Location: " + install_state.dest_dir_path, "Install Path:" + path, t_alert);
}

// Creates one folder; true when it failed in a way the user must hear about (and has been told).
static bool make_dir_reported(const std::string& path)
{
	int err = make_folder(path);
	if (!show_make_dir_err(err)) return false;
	// The examination has reported the link, and every file below it is left alone.
	if (err == ELOOP) {
		diag_log << "A link stands where a folder of the installation should be, left alone: " << path << "\n";
		return false;
	}
	make_dir_error(path, err);
	return true;
}

void make_dirs()
{
	// The destination, one level at a time; what lies before the first '/' is taken to exist, but for
	// the first folder after a drive ("C:\Games").
	std::string dest = install_state.dest_dir_path;
	if (!dest.empty() && dest.back() == '/') dest.pop_back();
	std::vector<std::string> chain;
	size_t first = dest.find('/');
	if (has_drive_prefix(dest) && first > 3 && first != std::string::npos) chain.push_back(dest.substr(0, first));
	for (size_t p = first; p != std::string::npos;) {
		p = dest.find('/', p + 1);
		if (p != std::string::npos) chain.push_back(dest.substr(0, p));
	}
	chain.push_back(dest);
	for (const std::string& part : chain)
		if (make_dir_reported(part)) break;
	guard_dest_folder(install_state.dest_dir_path);

	// Every folder that a file of this installation lives in, parents first.
	std::set<std::string> folders;
	for (const file_history_struct& h : sim_info.files) {
		const file_version_struct& v = h.versions.back();
		if (v.sig_want == "GONE" || !is_for_this_os(v)) continue;
		std::string rel = v.path;
		trim_dest_folder(rel);
		for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
			if (p > 0) folders.insert(rel.substr(0, p));
	}
	for (const std::string& folder : folders)
		if (make_dir_reported(install_state.dest_dir_path + folder)) break;
	// What an earlier run was writing when it was killed lies beside the files it would have replaced.
	sweep_stale_parts(install_state.dest_dir_path);
	for (const std::string& folder : folders) sweep_stale_parts(install_state.dest_dir_path + folder + "/");

	for (const char* fixed : {"Output", "Output/FMS plans", "Output/logbooks", "Output/movies", "Output/situations",
	                          "Resources", "Resources/preferences"})
		make_dir_reported(install_state.dest_dir_path + fixed);
}
