/*
 * Decides whether a directory file may be used: it checks its signature against the trusted key,
 * refuses an expired statement and loads the list of SHA-256 signatures. It also keeps the signed
 * release. The accepted statement lives in trusted_statement, which directory_trust_problem resets
 * first, so directory_rollback_problem and keep_installed_release must follow it. The highest
 * release per destination is kept in a small text file named by a digest of the destination path.
 */
#include "installer/core/directory_trust.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "installer/core/directory_sums.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/mapped_text.h"
#include "io/md5.h"
#include "io/replace_file.h"
#include "platform/sys_files.h"
#include "runtime/alert.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "trusted_key.h"

std::string trusted_key_path;
dir_statement_struct trusted_statement;

// The file that names the key: the command line before the preference.
static std::string key_file()
{
	std::string given = cmdline.get_option("--trusted-key");
	set_path_to_right_dirchars(given);
	// A non-empty option always wins; otherwise the preference, which may itself be empty.
	return given.empty() ? trusted_key_path : given;
}

std::string trusted_key(std::string& problem)
{
	std::string key = built_in_trusted_key;
	// A named key file replaces the built-in key; if it cannot be read, the result is empty with a
	// problem, and there is no fallback to the built-in key.
	if (!key_file().empty() && !dir_sig_read(key_file(), key)) {
		problem = "the trusted key " + key_file() + " cannot be read";
		return "";
	}
	if (key.empty()) problem = "no trusted key is built in or given";
	return key;
}

static std::string utc_text(int64_t seconds)
{
	using namespace std::chrono;
	const sys_seconds t{std::chrono::seconds{seconds}};
	const sys_days day = floor<days>(t);
	const year_month_day date{day};
	const hh_mm_ss time{t - day};
	char text[48];
	snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", int(date.year()), unsigned(date.month()),
	         unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()));
	return text;
}

static std::string signature_problem(const dir_sig_files_struct& files, std::string& sums)
{
	std::string problem;
	std::string key = trusted_key(problem);
	if (!problem.empty()) return problem;
	dir_statement_struct statement;
	problem = dir_sig_problem(key, files, statement, sums);
	// An expiry of 0 means none; otherwise it is compared with the current time in whole seconds,
	// so a statement expired in the past is refused even though its signature checks.
	if (problem.empty() && statement.expires && statement.expires < int64_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()))
		problem = "its signature expired on " + utc_text(statement.expires);
	// The statement is taken only on full success, so trusted_statement keeps release 0 otherwise.
	if (problem.empty()) trusted_statement = statement;
	return problem;
}

std::string directory_trust_problem(const dir_sig_files_struct& files, const std::string& where)
{
	// Both are cleared first, so a refused file leaves no statement or list from an earlier one.
	trusted_statement = dir_statement_struct();
	directory_sums.clear();
	std::string sums;
	std::string problem = signature_problem(files, sums);
	if (!problem.empty()) {
		if (!cmdline.has_option("--allow-unsigned")) return problem;
		raise_alert(0, "The directory file " + where + " is not the publisher's: " + problem + ".",
		               "It is used all the same, as --allow-unsigned says.", "", "", t_alert);
		// Unsigned, the list still tells a damaged file from a good one.
		if (!dir_sig_read(files.sums, sums)) sums.clear();
	}
	// The outcome now rests on the list: an empty text leaves none and succeeds, and a malformed
	// list becomes the problem even under --allow-unsigned.
	return directory_sums.parse(sums);
}

// Where the highest release installed into `dest` is kept: in the user's state folder, or for an
// administrator run with another user's HOME, in the system's.
static std::string release_mark_path(const std::string& dest)
{
	digest_class name;
	name.update(dest.data(), dest.size());
	std::string folder = sys_state_folder() + "velmora/", why;
	// When the user's state folder is not the user's own, the administrator's folder is used if
	// one is given.
	if (!sys_is_own_place(folder, why) && !sys_admin_state_folder().empty()) folder = sys_admin_state_folder();
	return folder + "release-" + name.hex() + ".txt";
}

int installed_release(const std::string& dest)
{
	std::string path = release_mark_path(dest);
	// A mark outside the user's own place is ignored and counts as release 0.
	if (!users_own_place(path, "the record of installed releases")) return 0;
	xmap_class m(path);
	static const int versions[] = {900, 0};
	// The DEST line must equal this destination exactly, so a file whose digest matches by chance
	// cannot lend another destination its release.
	if (!m.mBegin || !m.check_file(bin_code_text, versions, "RELEASE", nullptr) || !m.match_word("DEST") || m.read_rest() != dest)
		return 0;
	m.skip_eol();
	// A negative release reads as 0.
	return m.match_word("RELEASE") ? std::max(0, m.read_int()) : 0;
}

std::string directory_rollback_problem(const std::string& dest)
{
	int installed = installed_release(dest);
	// A statement with release 0 is never checked; otherwise release 5 over an installed 5 passes,
	// and 4 over 5 is refused.
	if (!trusted_statement.release || trusted_statement.release >= installed || cmdline.has_option("--allow-downgrade")) return "";
	return "it is release " + std::to_string(trusted_statement.release) + ", older than release " + std::to_string(installed) +
	       " installed in " + dest + " (--allow-downgrade installs it all the same)";
}

void keep_installed_release(const std::string& dest)
{
	// Only a higher release is written, so the mark never goes down, even after --allow-downgrade.
	if (trusted_statement.release <= installed_release(dest)) return;
	std::string path = release_mark_path(dest), folder;
	if (!users_own_place(path, "the record of installed releases")) return;
	get_path_with_path(folder, path);
	std::error_code ignored;
	std::filesystem::create_directories(utf8_path(folder), ignored);
	// Same header, DEST and RELEASE lines that installed_release checks.
	std::string text = "I\n900 version\nRELEASE\nDEST " + dest + "\nRELEASE " + std::to_string(trusted_statement.release) + "\n";
	replace_file_class out(path);
	// Each step runs only after the previous one returned 0, and the first error code is the one
	// logged.
	int code = out.open();
	if (!code) code = out.write(text.data(), text.size());
	if (!code) code = out.commit();
	if (code) diag_log << "Cannot keep the release installed in " << dest << " in " << path << ": " << error_str(code) << "\n";
	else diag_log << "Release " << trusted_statement.release << " is installed in " << dest << ".\n";
}

bool disc_directory_trusted(const std::string& disc_path, const std::string& zip_path)
{
	// With no slash, rfind gives npos and +1 wraps to 0, so the folder is empty and the companion
	// files are named relative to the current folder.
	std::string folder = zip_path.substr(0, zip_path.rfind('/') + 1);
	dir_sig_files_struct files{disc_path + "dvd_version.txt", zip_path, folder + dir_sums_name, folder + dir_sig_name};
	std::string where = "of the disc at " + disc_path;
	std::string problem = directory_trust_problem(files, where);
	if (!problem.empty()) {
		raise_alert(0, "The directory file " + where + " is not the publisher's: " + problem + ".", "I install nothing from this disc.", "", "",
		            t_exit);
		return false;
	}
	// Runs only after trust succeeded, since it reads the statement just taken.
	problem = directory_rollback_problem(install_state.dest_dir_path);
	if (problem.empty()) return true;
	raise_alert(0, "The directory file " + where + " is refused: " + problem + ".", "I install nothing from this disc.", "", "", t_exit);
	return false;
}
