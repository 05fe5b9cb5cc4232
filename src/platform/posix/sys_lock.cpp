/*
 * Keeps a run's exclusive hold on a file with flock. sys_lock_folder picks a private folder for
 * lock files. sys_file_identity turns a path into a device, inode and remainder. sys_lock_file or
 * sys_try_lock take the lock, and sys_unlock_file or sys_release_lock give it up by closing.
 */
#include "platform/sys_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static bool is_private_folder(const std::string& path)
{
	struct stat st;
	// lstat is used, so a link to a folder does not count. Mask 022 rules out write access for
	// group and others.
	return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

std::string sys_lock_folder(const std::string& fallback)
{
	const char* runtime = getenv("XDG_RUNTIME_DIR");
	if (runtime && *runtime == '/' && is_private_folder(runtime)) {
		std::string folder = runtime;
		return folder.back() == '/' ? folder : folder + "/";
	}
	// A failing mkdir, as when the folder already exists, is ignored; the check that follows
	// decides. An empty result means neither folder qualified.
	mkdir(fallback.c_str(), 0700);
	return is_private_folder(fallback) ? (fallback.back() == '/' ? fallback : fallback + "/") : std::string();
}

bool sys_file_identity(const std::string& path, uint64_t& dev, uint64_t& ino, std::string& rest)
{
	std::string existing = path;
	while (!existing.empty() && existing.back() == '/' && existing.size() > 1) existing.pop_back();
	struct stat st;
	while (stat(existing.c_str(), &st) != 0) {
		size_t cut = existing.find_last_of('/');
		if (cut == std::string::npos || existing.size() <= 1) return false;
		// Walks up to the deepest part that exists. For "/srv/app/new/dir/" with "/srv/app"
		// existing, dev and ino are those of "/srv/app" and rest is "new/dir". A name with no
		// slash fails.
		existing.erase(cut == 0 ? 1 : cut);
	}
	dev = uint64_t(st.st_dev);
	ino = uint64_t(st.st_ino);
	rest = path.size() > existing.size() ? path.substr(existing.size()) : std::string();
	while (!rest.empty() && (rest.front() == '/' || rest.back() == '/')) rest.erase(rest.front() == '/' ? 0 : rest.size() - 1, 1);
	return true;
}

int sys_lock_file(const std::string& path, std::string& why)
{
	// The lock file is removed by the run that ends holding it: a run that locked the file just before
	// it went holds nothing, so it looks again.
	for (;;) {
		int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
		if (fd < 0) {
			why = std::string(strerror(errno));
			return sys_lock_unavailable;
		}
		struct stat held, now;
		if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != geteuid()) {
			close(fd);
			why = "the lock file is not this user's own";
			return sys_lock_unavailable;
		}
		if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
			close(fd);
			return sys_lock_held_elsewhere;
		}
		// If another run removed the file between open and flock, the lock is on a file no longer
		// at path, so the loop opens it again.
		if (lstat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino && held.st_dev == now.st_dev) return fd;
		close(fd);
	}
}

int sys_try_lock(const std::string& path, bool create, uint64_t& size)
{
	int fd = open(path.c_str(), (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) return -1;
	struct stat st;
	if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0) {
		close(fd);
		return -1;
	}
	size = uint64_t(st.st_size);
	return fd;
}

void sys_release_lock(int handle) { close(handle); }

void sys_unlock_file(int handle, const std::string& path)
{
	// Unlinking while the lock is still held means a run that later gets the old file's lock sees
	// the file gone from path and retries.
	unlink(path.c_str());
	close(handle);
}
