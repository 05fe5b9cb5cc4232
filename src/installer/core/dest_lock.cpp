#include "installer/core/dest_lock.h"

#include <cstdio>
#include <functional>

#include "platform/sys_files.h"
#include "platform/sys_lock.h"
#include "runtime/diag_log.h"

static int lock_handle = -1;
static std::string locked_dest, lock_path;

// The lock is named after the folder itself (its device and inode), so that two spellings of one
// folder, or two runs with different environments, meet at one lock; a destination not made yet is
// named after its nearest folder that exists and the names below it.
static std::string lock_path_of(const std::string& dest, std::string& why)
{
	uint64_t dev = 0, ino = 0;
	std::string rest;
	// The cache folder serves when it is this user's own; an administrator run with another user's HOME
	// keeps its locks with its other state.
	std::string fallback = sys_cache_folder() + "velmora", ignored;
	if (!sys_is_own_place(fallback, ignored) && !sys_admin_state_folder().empty()) fallback = sys_admin_state_folder();
	const std::string folder = sys_lock_folder(sys_is_own_place(fallback, ignored) ? fallback : "");
	if (folder.empty()) {
		why = "no folder of this user's own holds the lock";
		return "";
	}
	if (!sys_file_identity(dest, dev, ino, rest)) {
		why = "no folder of the destination exists";
		return "";
	}
	char name[96];
	snprintf(name, sizeof name, "velmora-dest-%llx-%llx-%016zx.lock", (unsigned long long)dev, (unsigned long long)ino,
	         rest.empty() ? size_t(0) : std::hash<std::string>{}(rest));
	return folder + name;
}

bool lock_destination(const std::string& dest)
{
	if (lock_handle >= 0 && dest == locked_dest) return true;
	std::string why;
	std::string path = lock_path_of(dest, why);
	int handle = path.empty() ? sys_lock_unavailable : sys_lock_file(path, why);
	if (handle == sys_lock_held_elsewhere) return false;
	unlock_destination();
	// A lock that cannot be had locks nothing and stops nobody: the run goes on, and says so.
	if (handle < 0) {
		diag_log << "The destination " << dest << " is not locked against other runs: " << why << ".\n";
		return true;
	}
	lock_handle = handle;
	locked_dest = dest;
	lock_path = path;
	diag_log << "This run holds the destination " << dest << ".\n";
	return true;
}

void unlock_destination()
{
	if (lock_handle < 0) return;
	sys_unlock_file(lock_handle, lock_path);
	lock_handle = -1;
	locked_dest.clear();
}
