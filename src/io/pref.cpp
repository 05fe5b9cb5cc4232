#include "io/pref.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "io/files.h"
#include "io/replace_file.h"
#include "io/mapped_text.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"

static const int pref_version = 9002;

pref_class pref;

scan_class::scan_class(const std::string& path, int opr_typ) : opr_typ(opr_typ)
{
	if (opr_typ) {
		// Written beside the file and renamed over it once complete: a write that is cut short (the
		// program killed, the disk full) must not cost the settings of the last run.
		target_path = path;
		part_path = part_path_of(path, 0);
		ouf_open(part_path, bin_code_text, pref_version);
		return;
	}
	xmap_class file(path);
	std::error_code ec;
	const auto status = std::filesystem::status(utf8_path(path), ec);
	// A file that cannot even be looked at, or a regular file with settings in it that cannot be mapped
	// (no permission, an I/O error), keeps them; a FIFO or a device in its place reads as missing, as it
	// never held settings.
	const bool not_seen = ec && status.type() != std::filesystem::file_type::not_found;
	unreadable = !file.mBegin && (not_seen || (status.type() == std::filesystem::file_type::regular &&
	                                           !(std::filesystem::file_size(utf8_path(path), ec) == 0 && !ec)));
	if (unreadable) diag_log << "The preference file " << path << " cannot be read; it is left as it is.\n";
	const int versions[] = {pref_version, 0};
	if (file.check_file(bin_code_text, versions, nullptr, nullptr) != pref_version) return;
	// A later line with the same tag replaces an earlier one.
	while (file.mCrt < file.mEnd) {
		std::string tag = file.read_token();
		prefs_map[tag] = file.read_rest();
		file.skip_eol();
	}
}

void scan_class::close_output()
{
	ouf.close();
	if (ouf.fail() || std::rename(part_path.c_str(), target_path.c_str()) != 0) std::remove(part_path.c_str());
}

int scan_class::fetch_or_get(const std::string& value, std::string& out, const std::string& tag)
{
	if (opr_typ) {
		// A new line in a value would start another setting when the file is read again.
		if (holds_control_character(value))
			diag_log << "The setting " << tag << " holds a control character ('" << escape_control_characters(value)
			    << "') and is not written.\n";
		else
			ouf << tag << " " << value << "\n";
		return 0;
	}
	std::string option = "--pref:" + tag;
	if (cmdline.has_option(option.c_str())) {
		out = cmdline.get_option(option.c_str());
		return 1;
	}
	auto found = prefs_map.find(tag);
	if (found == prefs_map.end()) return 0;
	out = found->second;
	return 1;
}

// Optional sign and digits, stopping at the first other character; anything else reads as 0.
static int decimal(const std::string& text)
{
	long v = strtol(text.c_str(), nullptr, 10);
	return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : (int)v;
}

void pref_class::IO_set(int which, int write)
{
	if (which != 11) raise_alert(0, "Unknown preference file!", std::to_string(which), "", "", t_exit);
	std::string path;
	get_OS_abs_path(os_folder::prefs, path);
	if (write && pref.file_unreadable) {
		diag_log << "The preference file was not readable at start; it is not written.\n";
		return;
	}
	if (!users_own_place(path + "Velmora Installer.prf", "the preference file")) {
		pref.file_unreadable = true; // nor written at the end
		return;
	}
	if (write) make_folder(path); // a new account may have no settings folder yet
	scan_class scan(path + "Velmora Installer.prf", write);
	if (!write) pref.file_unreadable = scan.unreadable;

	for (const pref_bind_struct& b : pref.binds) {
		if (b.int_var) {
			std::string got;
			if (scan.fetch_or_get(write ? std::to_string(*b.int_var) : "", got, b.tag)) *b.int_var = decimal(got);
		} else if (!write || !b.text_var->empty()) {
			// Reading leaves the variable alone when the tag is absent.
			scan.fetch_or_get(*b.text_var, *b.text_var, b.tag);
		}
	}
	if (write) scan.close_output();
}
