#pragma once
// Locks that keep two runs of the program off one destination, in a folder only this user can write.
#include <cstdint>
#include <string>

// The folder for this user's locks, with a trailing '/': $XDG_RUNTIME_DIR when it is a folder of this
// user's that nobody else can write, else `fallback` (made mode 0700 when missing). Empty when neither
// can be had.
std::string sys_lock_folder(const std::string& fallback);

// The device and inode of `path`, or of the deepest of its folders that exists, with what of the path
// lies below that folder in `rest` (empty when the whole path exists). False when nothing of it exists.
bool sys_file_identity(const std::string& path, uint64_t& dev, uint64_t& ino, std::string& rest);

enum { sys_lock_held_elsewhere = -1, sys_lock_unavailable = -2 };
// Takes an exclusive lock on the file at `path`, made mode 0600 when missing, opened without following
// a link and refused when another user owns it. A handle, or sys_lock_held_elsewhere, or
// sys_lock_unavailable (with the reason in `why`).
int sys_lock_file(const std::string& path, std::string& why);
// Removes the lock file and lets the lock go.
void sys_unlock_file(int handle, const std::string& path);

// Opens the file at `path` (made mode 0600 when missing and `create` is set) without following a link,
// and locks it without waiting: a handle, with the file's size in `size`; -1 when it cannot be opened or
// another run holds it.
int sys_try_lock(const std::string& path, bool create, uint64_t& size);
// Lets the lock go and closes the file.
void sys_release_lock(int handle);
