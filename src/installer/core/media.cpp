/*
 * Searches the drives for the install disc by its marker file, and reads the installation's name
 * from such a file. check_any walks media_drives, asks check_dvd about each CD/DVD drive, and
 * keeps its answer in install_state for an hour. check_dvd sets dvd_path when it finds a disc.
 * read_version_file checks the same marker header, then scans the lines for the VERSION word.
 */
#include "installer/core/media.h"

#include <cstdint>
#include <set>
#include <utility>

#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/mapped_text.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"

std::vector<sys_drive_struct> (*media_drives)() = drives_with_media;

std::vector<sys_drive_struct> drives_with_media()
{
	std::vector<sys_drive_struct> drives = sys_drives();
	std::string media = cmdline.get_option("--media");
	if (media.empty()) return drives;
	set_path_to_right_dirchars(media);
	if (media.back() != '/') media += '/';
	drives.push_back({media, sys_drive_cdrom});
	return drives;
}

static const int marker_versions[] = {900, 0};

int check_any(int /*what*/, int force)
{
	if (force) install_state.next_check_time = -1.0f;
	// Before next_check_time the cached answer stands. A search moves that time 3600 seconds
	// ahead, and force sets it to -1 so this call searches.
	if (frame_clock.real_time < install_state.next_check_time) return install_state.found_thing;
	install_state.next_check_time = frame_clock.real_time + 3600;
	install_state.found_thing = 0;
	// A disc named with --media that is also mounted shows up twice: it is the same folder.
	std::set<std::pair<uint64_t, uint64_t>> discs;
	for (const sys_drive_struct& drive : media_drives()) {
		if (drive.type != sys_drive_cdrom || !check_dvd(drive.root)) continue;
		install_state.found_thing = 1;
		sys_status_struct st;
		// Discs are told apart by device and inode, so one folder reached two ways counts once.
		// Only a second, distinct disc raises the alert.
		if (file_status(drive.root, st) == 0 && st.kind != sys_kind::missing) discs.insert({st.dev, st.ino});
	}
	if (discs.size() > 1)
		raise_alert(0, "I found multiple Velmora CDs in the drives!", "This is bad!",
		               "Pull out whatever CD you are not using now!",
		               "With more than one in, I cannot tell which disc you want to install from.", t_exit);
	return install_state.found_thing;
}

int check_dvd(std::string root)
{
	diag_log << "check_dvd 1! check_path=" << root << "\n";
	xmap_class m(root + "dvd_version.txt");
	diag_log << "check_dvd 2! check_path=" << root << "dvd_version.txt" << ", m.exists=" << (m.mBegin ? 1 : 0) << "\n";
	int ret = 0;
	if (m.mBegin && m.check_file(bin_code_text, marker_versions, "DVD", nullptr) == 900) {
		diag_log << "check_dvd 3!\n";
		ret = 1;
	}
	// A failed check leaves dvd_path as an earlier success set it.
	if (ret) install_state.dvd_path = root;
	diag_log << "alldone! dis_path=" << app_path << ", check_path=" << root << ", dvd_path=" << install_state.dvd_path << ", ret=" << ret
	    << "\n";
	return ret;
}

static const char version_word[] = "VERSION";

// The cursor is on the word "VERSION" followed by a blank or the end of the line.
static bool at_version_word(const xmap_class& m)
{
	const size_t len = sizeof(version_word) - 1;
	// A buffer shorter than the word cannot match. One that ends right after the word is a match,
	// as is one with a blank after it, so "VERSIONS" is not a match.
	if (size_t(m.mEnd - m.mCrt) < len) return false;
	for (size_t i = 0; i < len; ++i)
		if (m.mCrt[i] != version_word[i]) return false;
	if (size_t(m.mEnd - m.mCrt) == len) return true;
	char after = m.mCrt[len];
	return after == ' ' || after == '\t' || after == '\r' || after == '\n' || after == 0;
}

int read_dvd_version()
{
	return read_version_file(install_state.dvd_path + "dvd_version.txt");
}

int read_version_file(const std::string& path)
{
	xmap_class m(path);
	if (!m.mBegin || m.check_file(bin_code_text, marker_versions, "DVD", nullptr) != 900) return 0;
	while (m.mCrt < m.mEnd) {
		m.skip_white();
		if (at_version_word(m)) {
			m.mCrt += sizeof(version_word) - 1;
			// Each VERSION line overwrites the name, so the last one wins. What read_rest returns
			// of the line after the word becomes the name.
			install_state.install_name = m.read_rest();
			m.skip_eol();
		} else {
			m.skip_line();
		}
	}
	return 1;
}
