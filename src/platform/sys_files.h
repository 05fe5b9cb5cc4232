#pragma once
// Well-known folders, free space and drives. Folders come back with a trailing '/'.
#include <cstdint>
#include <string>
#include <vector>

std::string sys_program_folder(); // the folder holding the running program
std::string sys_desktop_folder(); // XDG_DESKTOP_DIR, else as user-dirs.dirs says, else ~/Desktop when it exists, else $HOME
std::string sys_home_folder();    // $HOME (stands in for the program-files folder)
std::string sys_temp_folder();    // $TMPDIR, else /tmp
std::string sys_prefs_folder();   // $XDG_CONFIG_HOME, else ~/.config
std::string sys_state_folder();   // $XDG_STATE_HOME, else ~/.local/state
std::string sys_cache_folder();   // $XDG_CACHE_HOME, else ~/.cache
std::string sys_system_prefs_folder(); // the machine's settings for every user: /etc/velmora/

// A new folder inside `parent` named `prefix` and a unique ending, that only this user can enter, or with
// `for_everyone` that everyone may read (with a trailing '/'); empty on failure with the reason in errno.
std::string sys_make_private_folder(const std::string& parent, const std::string& prefix, bool for_everyone = false);

// The folder belongs to the system's software (under /usr, /lib, /opt, /snap or /etc, or a bin, sbin
// or games folder anywhere): it is never an installation's, and nothing of a run is written there,
// even by the administrator.
bool sys_is_system_folder(const std::string& folder);
// The program runs as the administrator (root).
bool sys_is_admin();
// The folder for the logs of an administrator's runs (/var/log/velmora/), or empty for another user.
std::string sys_admin_log_folder();
// The folder for what an administrator's runs keep between runs (/var/lib/velmora/), or empty.
std::string sys_admin_state_folder();
// The program may create files in the folder.
bool sys_can_write(const std::string& folder);
// The file or folder itself (not what a link points at) belongs to the user the program runs as.
bool sys_owned_by_this_user(const std::string& path);
// The program may use `path` as this user's own: every folder and link on the way to it, from the first
// of this user's, and the file itself, belong to this user (else false, with what does not in `why`).
// An administrator run with another user's HOME, as sudo may leave it, is kept out of that user's files.
bool sys_is_own_place(const std::string& path, std::string& why);
// The programs that hold `path` open so that it cannot be replaced (Windows: "notepad.exe (process 4242)",
// joined by ", "); empty where none can be named, and on systems where an open file can always be replaced.
std::string sys_programs_holding(const std::string& path);
// A folder that exists and holds no entry at all, hidden names included.
bool sys_folder_is_empty(const std::string& path);

// Bytes free to an unprivileged user on the file system holding `path`; false when unknown.
bool sys_free_space(const std::string& path, uint64_t& bytes);
// Writes everything of the file system holding `path` to the disk; 0 or the error number.
int sys_sync_filesystem(const std::string& path);

enum { sys_drive_fixed = 3, sys_drive_cdrom = 5 };
struct sys_drive_struct {
	std::string root; // mount point with a trailing '/'
	int type;         // sys_drive_fixed or sys_drive_cdrom
};
// Mount points of the system, with optical media as CD/DVD drives.
std::vector<sys_drive_struct> sys_drives();
