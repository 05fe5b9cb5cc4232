#pragma once
// The path convention and the file-system operations every part of the program goes through.
// Paths are UTF-8 everywhere in the program.
// Operations return 0 or an error code (runtime error numbers, or the codes 20001 to 20012 below);
// they never raise alerts for failures of the file system: the caller decides what the user sees.
#include "platform/sys_tree.h"
#include "runtime/source_place.h"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct error_msg_info {
	int err;
	const char* msg;
};
extern const error_msg_info kErrMsgs[]; // ended by a row whose msg is null

// Where the latest failed file or archive operation happened, for the log lines of the extractors.
// Per thread: signatures are also taken on workers. Plain characters, as a thread-local object with a
// destructor is not safe at a thread's end with every compiler.
extern thread_local char sErrFile[64];
extern thread_local int sErrLine;
// Records where the failure happened (the calling unit and line) and hands the code back, so a failing
// call site reads `return set_err_loc(errno);`.
int set_err_loc(int err, source_place where = source_place::current());

// The base folder put in front of relative paths; left empty, so they are taken as they stand.
extern std::string app_path;

// The one shared output file: ouf_open opens it and writes the header, the writer closes it.
extern std::ofstream ouf;

// Codes of the checks on a per-file archive.
enum {
	err_wrong_signature = 20013, // the unpacked file's MD5 is not the one expected
	err_not_one_file = 20014,    // more or other entries than the one regular file expected
	err_file_too_large = 20015,  // the entry unpacks to more bytes than allowed
	err_decoder_memory = 20016,  // the archive asks the decoder for more memory than allowed
	err_archive_crc = 20017,       // a CRC check of the archive's data failed
	err_archive_truncated = 20018, // the archive's file ends before the archive does
	err_archive_header = 20019,    // the archive's header or directory cannot be read, or contradicts its data
	err_archive_data = 20020,      // the packed data cannot be decoded
	err_archive_encrypted = 20021,
	err_archive_method = 20022,    // a compression method this installer does not read
	err_archive_link = 20023,      // a link where the file should be
	err_archive_folder = 20024,    // a folder where the file should be
	err_archive_name = 20025,      // a file under another name than expected
};

// True for an archive's failure that lies in the archive itself (it cannot be read, is damaged, or is
// not the file it should be), as opposed to the destination failing to take the file.
bool archive_is_bad(int code);

enum { bin_code_binary = 10000, bin_code_text = 10001 };
enum { max_path_len = 4095 }; // the longest path the system takes (PATH_MAX less its terminator)

// True for a path that starts with a drive prefix such as `C:\`; such a prefix keeps its backslash.
bool has_drive_prefix(const std::string& path);
// A backslash or colon where the convention wants '/' (see set_path_to_right_dirchars).
bool has_foreign_separator(const std::string& path);
void set_path_to_right_dirchars(std::string& path);
void get_file_with_path(std::string& file, const std::string& path);
void get_path_with_path(std::string& folder, const std::string& path);
// The well-known folders, each ending with '/'.
enum class os_folder { program, desktop, home, temp, prefs };
void get_OS_abs_path(os_folder kind, std::string& out_path);
void check_len(const std::string& text);
// Ends the program when `path` holds a foreign separator or is longer than the system takes: the
// program's own paths never do.
void check_path(const std::string& path);

// The destination, guarded once opened: every operation of this layer on a path below it reaches it
// through folders opened without following a link (see sys_tree_class).
extern sys_tree_class dest_tree;
// Opens the destination `folder` into dest_tree (again, so a folder made anew is the one guarded); an
// administrator's run says in the log when other users can write in it.
int guard_dest_folder(const std::string& folder);
// The folder holding the path's last name, through dest_tree when the path lies below the destination.
int folder_of_path(const std::string& path, sys_folder_class& folder, std::string& name);
// What is at `path` (kind missing when nothing is, link when a link lies there or on the way below the
// destination), without following a link below the destination.
int file_status(const std::string& path, sys_status_struct& out);

// True when `path` (in the user's cache, state, settings or desktop folders) is this user's own to use
// (sys_is_own_place); else the log says why `what` is not used.
bool users_own_place(const std::string& path, const char* what);
// A path for the standard library's file-system calls, and back: names are UTF-8 on every system, where
// a narrow path would be read in Windows' ANSI code page.
std::filesystem::path utf8_path(const std::string& path);
std::string utf8_of_path(const std::filesystem::path& path);
// Opens a regular file for reading (never a FIFO or device; never through a link below the destination).
int open_for_reading(const std::string& path, sys_file_class& file);
int delete_file(const std::string& path); // a folder when the path ends with '/'

int unlock_file(const std::string& path);
int rename_file(const std::string& dir_name, const std::string& old_name, const std::string& new_name);
int make_folder(const std::string& path);
int show_make_dir_err(int err);
int show_del_err(int err);
std::string error_str(int val);

// The command names under a path, which listings of type 21 show like files; the shell's command
// table registers it.
extern void (*opensave_command_lister)(const std::string& path, std::vector<std::string>& out);
int opensave_getitems(const std::string& wrk_path, int file_type, std::vector<std::string>& out_files,
                      std::vector<int>& out_file_types);
int opensave_takeit(const std::string& in_work_path, const std::string& in_file_name, int req_file_type,
                    int& act_file_type);

int ouf_open(std::string rel_path, int bin_code, int version);

// True for a FIFO, socket, device or link (or a link on the way below the destination): the program
// never opens, replaces or deletes such a file.
bool is_special_file(const std::string& path);
// False for an archive entry name that would land outside the folder it is extracted into: empty,
// absolute, or with a `..` component.
bool entry_name_stays_inside(const std::string& name);

