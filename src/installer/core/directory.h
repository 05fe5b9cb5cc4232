#pragma once
// The manifest: every file of every system, each with every version ever distributed, read from the
// directory file.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "installer/core/install_state.h"

// A signature as the directory file and the examination give it: 32 hexadecimal digits, or a word
// such as "GONE" or "NONE". Held inside the record, as every record has two and a manifest may have
// a million records. A longer word keeps its first 32 bytes and equals no signature of 32 or fewer.
class sig_text_class {
public:
	sig_text_class() = default;
	sig_text_class(const char* s) { assign(s, strlen(s)); }
	sig_text_class(const std::string& s) { assign(s.data(), s.size()); }
	operator std::string() const { return std::string(text, std::min<size_t>(len, max_len)); }

	bool operator==(const sig_text_class& o) const { return len == o.len && memcmp(text, o.text, std::min<size_t>(len, max_len)) == 0; }
	bool operator==(const char* s) const { return *this == sig_text_class(s); }
	bool operator==(const std::string& s) const { return *this == sig_text_class(s); }

private:
	enum { max_len = 32 };
	void assign(const char* s, size_t n)
	{
		len = (unsigned char)std::min<size_t>(n, max_len + 1);
		memcpy(text, s, std::min<size_t>(n, max_len));
	}
	char text[max_len] = {};
	unsigned char len = 0; // max_len + 1 for a longer word
};

inline std::ostream& operator<<(std::ostream& out, const sig_text_class& sig) { return out << std::string(sig); }

// One FILE line of the directory file: one version of one path.
struct file_version_struct {
	int use_type = 0;        // usage class 0..4, carried only
	int os_type = 0;         // 0 every system, 1..3 the systems' program files, up to 6
	int version_num = 0;     // carried only
	float down_size = 0;     // kilobytes (of 1000 bytes) to transfer
	float disk_size = 0;     // kilobytes installed
	sig_text_class sig_want; // MD5 of this version, or "GONE" when this version removes the file
	sig_text_class sig_have; // MD5 of the file on disk, or "NONE"; set by the examination
	std::string path;        // first component is the installation folder's name
	int on_disk = 0;         // the file on disk is this version
	int want_to_grab_it = 0; // the engine must install this version
	int want_to_nuke_it = 0; // the engine must delete the file
};

// All versions of one path in file order; the last one is the current version.
struct file_history_struct {
	std::vector<file_version_struct> versions;
};

struct sim_info_struct {
	std::vector<file_history_struct> files;
};

extern sim_info_struct sim_info;

// Notes the folders of a file being deleted, up to the destination, for the clean-up at the end.
void note_folders_of(const std::string& dest_path_exp);

// Reads the directory file into sim_info and examines the destination folder against it.
// Returns unreadable when the header is not a directory file's, compared when read and examined; a
// network build returns searching (fetch it again) when a path in it leaves the installation, having
// chosen another server.
directory_stage read_directory(const std::string& disk_path, const std::string& message);
// The reaction of a network build to a directory file newer than it understands: the program ends.
void new_format(const std::string& path);
int path_has_no_file(const std::string& path);
// 1 when the version belongs to this installation's operating system.
int is_for_this_os(const file_version_struct& v);
