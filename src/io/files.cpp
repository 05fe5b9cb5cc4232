/*
 * Handles path text, file operations, error text, the shared open and save listing, and the output
 * file `ouf`. Each operation on a path resolves it with folder_of_path: paths under the
 * destination opened by guard_dest_folder go through dest_tree, and all others go through
 * plain_tree. Failures record the caller's unit and line in this thread's sErrFile and sErrLine
 * through set_err_loc. error_str turns a code into words from kErrMsgs, or into the system's text.
 * ouf_open writes a text or binary header before any content.
 */
#include "io/files.h"
#include "runtime/source_place.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/md5.h"
#include "platform/sys_files.h"
#include "platform/sys_info.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"


// error_str searches these rows in order and the first match wins. The {0, nullptr} row ends the
// search, so it must stay last.
const error_msg_info kErrMsgs[] = {
	{0, "No error detected"},
	{1, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
	{2, "No such file or directory"},
	{3, "No such process"},
	{4, "Interrupted system call"},
	{5, "Input/output error"},
	{6, "Device not configured"},
	{7, "Argument list too long"},
	{8, "Exec format error"},
	{9, "Bad file descriptor"},
	{10, "No child processes"},
	{11, "Resource temporarily unavailable"},
	{12, "Out of memory"},
	{13, "Permission denied. Perhaps you do not have access to a directory or file system"},
	{14, "Bad address"},
	{16, "Device busy"},
	{17, "File exists"},
	{18, "Cross-device link"},
	{19, "Operation not supported by device"},
	{20, "Not a directory"},
	{21, "Is a directory"},
	{22, "Invalid argument"},
	{23, "Too many open files in system"},
	{24, "Too many open files"},
	{25, "Inappropriate ioctl for device"},
	{26, "Signal error"},
	{27, "File too large"},
	{28, "No space left on device. Perhaps your hard drive is full"},
	{29, "Illegal seek"},
	{30, "The destination file system is read-only"},
	{31, "Too many links"},
	{32, "Broken pipe"},
	{33, "Numerical argument out of domain"},
	{34, "Result too large"},
	{35, "Resource deadlock avoided"},
	{36, "File name too long"},
	{38, "Function not implemented"},
	{39, "Directory not empty"},
	{40, "File Position Error"},
	{77, "No locks available"},
	{88, "Wide character encoding error"},
	{99, "Unknown error"},
	{20001, "We were unable to open a zip file. It may be missing or damaged"},
	{20002, "We were unable to read from a zip file. It may be missing or damaged"},
	{20003, "We were unable to create a zip file"},
	{20004, "We were unable to write to a zip file. It may be missing or damaged"},
	{20005, "We cannot compress a zip file because its source file resource fork is more than 2 GB. "
	        "The source file is probably damaged"},
	{20006, "We could not open a file to read from it"},
	{20007, "We were unable to connct to the network due to an internal reconnect error"},
	{20008, "We wre unable to connect to the network due to a bad state error"},
	{20009, "We could not allocate a connection to the network"},
	{20010, "We could not write the incoming file from the web to disk"},
	{20011, "We could not find the server over the network"},
	{20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},
	{err_wrong_signature, "The unpacked file is not the one the directory file lists. Its archive is damaged or out of date"},
	{err_not_one_file, "The archive does not hold exactly the one file it is made for"},
	{err_file_too_large, "The archive's file is larger than the directory file allows"},
	{err_decoder_memory, "The archive needs more memory to unpack than the installer allows"},
	{err_archive_crc, "The archive is damaged: a CRC check of its data failed"},
	{err_archive_truncated, "The archive is damaged: it is truncated"},
	{err_archive_header, "The archive is damaged: its header cannot be read"},
	{err_archive_data, "The archive is damaged: its packed data cannot be decoded"},
	{err_archive_encrypted, "The archive is encrypted, and the installer does not read encrypted archives"},
	{err_archive_method, "The archive uses a compression method the installer does not read"},
	{err_archive_link, "The archive holds a link where its file should be"},
	{err_archive_folder, "The archive holds a folder where its file should be"},
	{err_archive_name, "The archive holds a file of another name than the one it is made for"},
	{0, nullptr},
};

// These record where this thread's latest failure happened. snprintf cuts the unit name to 63
// characters.
thread_local char sErrFile[64] = "";
thread_local int sErrLine = 0;
std::string app_path;
std::ofstream ouf;

// Returns `err` unchanged so that callers can return the call directly. Each call overwrites this
// thread's previous location.
int set_err_loc(int err, source_place where)
{
	snprintf(sErrFile, sizeof sErrFile, "%s", alert_unit(where).c_str());
	sErrLine = int(where.line());
	return err;
}

static bool is_dirchar(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(const std::string& path)
{
	// Only the second and third characters are checked: "C:\x" and "1:\x" pass, but "C:" and
	// "C:/x" do not.
	return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// Where a path may still hold a foreign separator: nowhere in a path from this system, whose backslashes and
// colons are ordinary name characters; after the drive prefix of a drive-style path.
static size_t foreign_separators_from(const std::string& path)
{
	if (!path.empty() && path[0] == '/') return path.size();
	// For "C:\a\b" the scan starts at index 3, so the prefix's own colon and backslash never
	// count. A relative "a\b" is scanned from index 0.
	return has_drive_prefix(path) ? 3 : 0;
}

bool has_foreign_separator(const std::string& path)
{
	return path.find_first_of("\\:", foreign_separators_from(path)) != std::string::npos;
}

void set_path_to_right_dirchars(std::string& path)
{
	// For example, "C:\a\b:c" becomes "C:\a/b/c", because the drive prefix keeps its backslash.
	for (size_t i = foreign_separators_from(path); i < path.size(); ++i)
		if (path[i] == '\\' || path[i] == ':') path[i] = '/';
}

void get_file_with_path(std::string& file, const std::string& path)
{
	if (path.empty()) {
		file.clear();
		return;
	}
	size_t i = path.size() - 1;
	// A trailing separator is skipped first when the path has at least three characters, so "a/b/"
	// gives "b/" with the separator kept, while "/a/b" gives "b".
	if (path.size() >= 3 && is_dirchar(path[i])) --i;
	while (i >= 1 && !is_dirchar(path[i])) --i;
	// When no separator is found at index 0, as in "abc", the whole path is the name.
	file = is_dirchar(path[i]) ? path.substr(i + 1) : path;
}

void get_path_with_path(std::string& folder, const std::string& path)
{
	// The root itself has no folder part: `C:\` is three characters, `/` one.
	size_t root_len = (!path.empty() && path[0] == '/') ? 1 : 3;
	if (path.size() <= root_len) {
		folder = path;
		return;
	}
	std::string file;
	get_file_with_path(file, path);
	// Removes the name found by get_file_with_path and keeps the separator before it: "/a/b" gives
	// "/a/", and "a/b/" gives "a/".
	folder = path.substr(0, path.size() - file.size());
}

void get_OS_abs_path(os_folder kind, std::string& out_path)
{
	switch (kind) {
	case os_folder::program: out_path = sys_program_folder(); break;
	case os_folder::desktop: out_path = sys_desktop_folder(); break;
	case os_folder::home: out_path = sys_home_folder(); break;
	case os_folder::temp: out_path = sys_temp_folder(); break;
	case os_folder::prefs: out_path = sys_prefs_folder(); break;
	default:
		raise_alert(0, "Bad get_OS_abs_path kind!", std::to_string(int(kind)), "", "", t_exit);
	}
	// A drive-style path keeps "C:\" and gets '/' after it, so "C:\Users\x" becomes "C:\Users/x".
	// A path starting with '/' is left unchanged.
	set_path_to_right_dirchars(out_path);
}

void check_len(const std::string& text)
{
	if (text.size() > max_path_len) raise_alert(0, "String too long!", text, "", "", t_exit);
}

void check_path(const std::string& path)
{
	// The foreign-separator alert is raised before the length check.
	if (has_foreign_separator(path))
		raise_alert(0, "OOPS!", "I got a bad dirchar! I only want '/'!", "The path in question is:", path, t_exit);
	check_len(path);
}

// Set by guard_dest_folder. folder_of_path sends every path inside it through this tree.
sys_tree_class dest_tree;
static const sys_tree_class plain_tree;

int guard_dest_folder(const std::string& folder)
{
	int err = dest_tree.open(folder);
	if (err) return err;
	sys_status_struct st;
	// The folder is still used when others can write in it; this only logs. The check runs only
	// for an administrator and only when the status can be read.
	if (sys_is_admin() && file_status(folder, st) == 0 && st.others_write)
		diag_log << "Warning: other users can write in the destination " << folder
		         << "; what they put there is not followed, but they can change the installation.\n";
	return 0;
}

int folder_of_path(const std::string& path, sys_folder_class& folder, std::string& name)
{
	std::string rel;
	// A non-empty relative part is needed, so the destination folder itself resolves through
	// plain_tree, as every path outside it does.
	if (dest_tree.holds(path, rel) && !rel.empty()) return dest_tree.folder_of(rel, folder, name);
	return plain_tree.folder_of(path, folder, name);
}

int file_status(const std::string& path, sys_status_struct& out)
{
	sys_folder_class folder;
	std::string name;
	int err = folder_of_path(path, folder, name);
	// The status is reset first. ELOOP returns 0 with the entry marked as a link, and a missing
	// entry returns 0 with the default status.
	out = sys_status_struct();
	if (err == ELOOP) out.kind = sys_kind::link;
	if (err == ELOOP || err == ENOENT) return 0;
	return err ? err : folder.status(name, out);
}

// The bytes are taken as UTF-8 and carried over unchanged; utf8_of_path does the reverse.
std::filesystem::path utf8_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

std::string utf8_of_path(const std::filesystem::path& path)
{
	const std::u8string text = path.u8string();
	return std::string(text.begin(), text.end());
}

bool users_own_place(const std::string& path, const char* what)
{
	std::string why;
	if (sys_is_own_place(path, why)) return true;
	// A refusal is only logged with the system's reason, and the caller chooses what to use
	// instead.
	diag_log << "Not using " << what << " " << path << ": " << why << ".\n";
	return false;
}

int open_for_reading(const std::string& path, sys_file_class& file)
{
	sys_folder_class folder;
	std::string name;
	int err = folder_of_path(path, folder, name);
	return err ? err : folder.open_read(name, file);
}

int delete_file(const std::string& path)
{
	// An empty path returns ENOENT without recording a location.
	if (path.empty()) return ENOENT;
	sys_folder_class folder;
	std::string name;
	int err = folder_of_path(path, folder, name);
	// A trailing '/' tells remove to take away a folder rather than a file.
	if (!err) err = folder.remove(name, path.back() == '/');
	return err ? set_err_loc(err) : 0;
}

// "Read-only" here is a file its owner may not write.
int unlock_file(const std::string& path)
{
	sys_folder_class folder;
	std::string name;
	int err = folder_of_path(path, folder, name);
	if (!err) err = folder.add_owner_write(name);
	return err ? set_err_loc(err) : 0;
}

int rename_file(const std::string& dir_name, const std::string& old_name, const std::string& new_name)
{
	sys_folder_class from, to;
	std::string from_name, to_name;
	// dir_name is joined to each name as it is, so it must end with a separator.
	int err = folder_of_path(dir_name + old_name, from, from_name);
	if (!err) err = folder_of_path(dir_name + new_name, to, to_name);
	// A plain rename would silently replace an existing file or empty folder at the target.
	if (!err) err = from.rename(from_name, to, to_name, true);
	return err ? set_err_loc(err) : 0;
}

int make_folder(const std::string& path)
{
	sys_folder_class folder;
	std::string name;
	int err = folder_of_path(path, folder, name);
	if (!err) err = folder.make_folder(name);
	return err ? set_err_loc(err) : 0;
}

// Returns a flag, not the code: 0 for success or for a folder that already exists (EEXIST), and 1
// otherwise.
int show_make_dir_err(int err) { return (err == 0 || err == 183 || err == EEXIST) ? 0 : 1; }

int show_del_err(int) { return 0; }

// Codes are counted by value across err_wrong_signature to err_archive_name, so any code numbered
// inside that range counts as bad and any outside it does not.
bool archive_is_bad(int code)
{
	// Negative codes come from the zip reader (a checksum mismatch among them).
	return code < 0 || code == 20001 || code == 20002 ||
	       (code >= err_wrong_signature && code <= err_archive_name);
}

std::string error_str(int val)
{
	// A linear scan: 0 gives "No error detected", and a code not in the table gives
	// sys_error_text's words.
	for (const error_msg_info* row = kErrMsgs; row->msg; ++row)
		if (row->err == val) return row->msg;
	return sys_error_text(val);
}

// File kinds of the shared file dialogs, by upper-case suffix. The installer relies only on 0 and 1.
struct suffix_type_struct {
	const char* suffix;
	int type;
};
// These are compared against the last four characters in upper case, so only three-letter suffixes
// match: "map.png" gets 2, but "map.jpeg" gets nothing.
static const suffix_type_struct suffix_types[] = {
	{".BMP", 2}, {".PNG", 2}, {".WAV", 3}, {".OBJ", 4}, {".FMS", 5}, {".RAW", 6}, {".TXT", 19},
};

static std::string upper(std::string s)
{
	for (char& c : s) c = (char)toupper((unsigned char)c);
	return s;
}

static bool is_panel_image_rejected(const std::string& path)
{
	static const std::string panels = upper(std::string("Resources/bitmaps/cockpit/-panels-/").substr(0, 32));
	std::string up = upper(path);
	// The upper-cased path is compared by prefix with the first 32 characters of that folder path.
	if (up.compare(0, panels.size(), panels) == 0) return true;
	if (up.size() < 6) return false;
	// The three characters starting six from the end: for "DIAL-2.PNG" this gives "-2.", so names
	// ending in "-1." to "-4." plus a three-letter suffix are rejected.
	std::string tail = up.substr(up.size() - 6, 3);
	return tail == "-1." || tail == "-2." || tail == "-3." || tail == "-4.";
}

int opensave_takeit(const std::string& in_work_path, const std::string& in_file_name, int req_file_type,
                    int& act_file_type)
{
	// act_file_type comes in as the caller's type (0 for a file, 1 for a folder) and is replaced
	// whenever the suffix is in suffix_types, even for a folder.
	std::string suffix = upper(in_file_name.size() > 4 ? in_file_name.substr(in_file_name.size() - 4) : in_file_name);
	for (const suffix_type_struct& st : suffix_types)
		if (suffix == st.suffix) act_file_type = st.type;
	// For type 12 the panel rejection comes first and applies to folders too. Empty names and
	// names starting with '.' are never taken.
	if (req_file_type == 12 && is_panel_image_rejected(in_work_path + in_file_name)) return 0;
	if (in_file_name.empty() || in_file_name[0] == '.') return 0;
	// A name is taken when it is a folder, when it has the requested type, when any type is
	// requested (0), or when it is an image (2) and 12 is requested.
	return act_file_type == 1 || act_file_type == req_file_type || req_file_type == 0 ||
	       (req_file_type == 12 && act_file_type == 2);
}

static bool less_ignoring_case(const std::string& a, const std::string& b)
{
	return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
		return tolower((unsigned char)x) < tolower((unsigned char)y);
	});
}

// While this is null, a type 21 listing is empty.
void (*opensave_command_lister)(const std::string& path, std::vector<std::string>& out) = nullptr;

int opensave_getitems(const std::string& wrk_path, int file_type, std::vector<std::string>& out_files,
                      std::vector<int>& out_file_types)
{
	out_files.clear();
	out_file_types.clear();
	std::vector<std::pair<std::string, int>> items;
	if (file_type == 20 || file_type == 21) {
		// Commands are listed like files: the next component of their names under the path.
		std::vector<std::string> commands;
		// Types 20 and 21 list commands instead of a folder, and only 21 asks the lister.
		if (file_type == 21 && opensave_command_lister) opensave_command_lister(wrk_path, commands);
		for (std::string& name : commands) {
			bool folder = !name.empty() && is_dirchar(name.back());
			// A name ending in a separator is a folder: the separator is dropped and its type is
			// 1. Other names take the requested type.
			if (folder) name.pop_back();
			items.emplace_back(name, folder ? 1 : file_type);
		}
	} else {
		// Paths of three characters or fewer, such as a drive root, skip the trailing-separator
		// check.
		if (wrk_path.size() > 3 && !is_dirchar(wrk_path.back()))
			raise_alert(0, "Working path does not appear to be a directory!",
			               "This is not consistent with my labelling practices!",
			               "I need to end all paths with the directory indicator!", wrk_path, t_exit);
		sys_folder_class folder;
		std::vector<std::string> names;
		// A folder that cannot be opened gives an empty list, not an error.
		if (plain_tree.open_folder(wrk_path, folder) == 0) folder.list(names);
		for (const std::string& name : names) {
			sys_status_struct st;
			// The type is 1 for folders and 0 otherwise, before opensave_takeit may change it by
			// suffix.
			int type = folder.status(name, st) == 0 && st.kind == sys_kind::folder ? 1 : 0;
			if (opensave_takeit(wrk_path, name, file_type, type)) items.emplace_back(name, type);
		}
	}
	// Ascending without regard to case; names equal but for case keep a fixed order by their bytes.
	std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
		if (less_ignoring_case(a.first, b.first)) return true;
		if (less_ignoring_case(b.first, a.first)) return false;
		// For example, "Readme" sorts before "readme" because 'R' is below 'r'. This keeps the
		// order strict for std::sort.
		return a.first < b.first;
	});
	for (auto& [name, type] : items) {
		out_files.push_back(std::move(name));
		out_file_types.push_back(type);
	}
	// The two output vectors stay aligned by index, and their size is returned.
	return (int)out_files.size();
}

static bool ouf_try(const std::string& path, int bin_code, int version)
{
	// Closing and clearing first drops the previous file and any failed state, so each attempt
	// starts fresh.
	ouf.close();
	ouf.clear();
	ouf.open(path, bin_code == bin_code_binary ? std::ios::out | std::ios::trunc | std::ios::binary
	                                           : std::ios::out | std::ios::trunc);
	if (bin_code == bin_code_binary) {
		// The binary header is 'i' followed by the version in four bytes, low byte first: version
		// 258 gives 'i', 2, 1, 0, 0.
		unsigned char head[5] = {'i', (unsigned char)version, (unsigned char)(version >> 8),
		                         (unsigned char)(version >> 16), (unsigned char)(version >> 24)};
		ouf.write((const char*)head, sizeof head);
	} else {
		// The text header is "I", a newline, then the version followed by " version". std::fixed
		// stays set for any floats written to ouf later.
		ouf << std::fixed << "I\n" << version << " version" << "\n";
	}
	// False when the open or the header write failed.
	return ouf.good();
}

int ouf_open(std::string rel_path, int bin_code, int version)
{
	if (bin_code != bin_code_binary && bin_code != bin_code_text)
		raise_alert(0, "Bad ouf_open type!", rel_path, "", "", t_exit);
	// Upper-case ASCII letters among the last three characters are lowered, so "Data/A.TXT"
	// becomes "Data/A.txt". The rest of the path keeps its case.
	if (rel_path.size() > 3)
		for (size_t i = rel_path.size() - 3; i < rel_path.size(); ++i)
			if (rel_path[i] >= 'A' && rel_path[i] <= 'Z') rel_path[i] = char(rel_path[i] - 'A' + 'a');
	check_len(rel_path);
	if (ouf_try(rel_path, bin_code, version)) return 1;
	std::string folder;
	get_path_with_path(folder, rel_path);
	// Only the folder directly containing the file is made, and its result is ignored; the second
	// attempt decides.
	make_folder(folder);
	if (ouf_try(rel_path, bin_code, version)) return 1;
	raise_alert(0,
	               "I could not save the file! Could the directory that the file sits in be missing? Or flagged "
	               "as READ-ONLY by the operating system? (Windows machines typically do this).",
	               rel_path, "Could the file be flagged as read-only? This happens in Windows if you copy it from a CD!",
	               "Try putting this app in the background and then flag the file as NOT read-only, or creating "
	               "the folder listed in the path above.",
	               t_alert);
	// A failure is reported to the user and gives 0. A result of 1 means ouf is open with its
	// header written.
	return 0;
}

bool is_special_file(const std::string& path)
{
	sys_status_struct st;
	// Links count too, including an entry that file_status reports as a link because resolving it
	// gave ELOOP.
	return file_status(path, st) == 0 && (st.kind == sys_kind::special || st.kind == sys_kind::link);
}

bool entry_name_stays_inside(const std::string& name)
{
	// Empty and absolute names are refused, as is any component that is exactly "..": "a/../b"
	// fails, while "a/..b" and "a//b" pass.
	if (name.empty() || name[0] == '/') return false;
	// `start` may reach the length itself, so the component after the last '/' is checked too. A
	// trailing '/' leaves an empty final component, which passes.
	for (size_t start = 0; start <= name.size();) {
		size_t end = name.find('/', start);
		if (end == std::string::npos) end = name.size();
		if (name.compare(start, end - start, "..") == 0) return false;
		start = end + 1;
	}
	return true;
}
