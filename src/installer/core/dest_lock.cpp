#include "installer/core/dest_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "io/files.h"
#include "runtime/diag_log.h"

static int lock_fd = -1;
static std::string locked_dest, lock_path;

static std::string lock_path_of(const std::string& dest)
{
	std::string temp;
	get_OS_abs_path(os_folder::temp, temp);
	char name[64];
	snprintf(name, sizeof name, "velmora-dest-%016zx.lock", std::hash<std::string>{}(dest));
	return temp + name;
}

// The lock file is removed by the run that ends holding it: a run that locked the file just before
// it went holds nothing, so it looks again.
static int lock_file(const std::string& path)
{
	for (;;) {
		int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
		if (fd < 0) return -2;
		struct stat held, now;
		if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
			close(fd);
			return -1;
		}
		if (fstat(fd, &held) == 0 && stat(path.c_str(), &now) == 0 && held.st_ino == now.st_ino && held.st_dev == now.st_dev)
			return fd;
		close(fd);
	}
}

bool lock_destination(const std::string& dest)
{
	if (lock_fd >= 0 && dest == locked_dest) return true;
	std::string path = lock_path_of(dest);
	int fd = lock_file(path);
	if (fd == -1) return false;
	unlock_destination();
	// A lock file that cannot be made (a read-only temporary folder) locks nothing and stops nobody.
	if (fd < 0) return true;
	lock_fd = fd;
	locked_dest = dest;
	lock_path = path;
	diag_log << "This run holds the destination " << dest << ".\n";
	return true;
}

void unlock_destination()
{
	if (lock_fd < 0) return;
	unlink(lock_path.c_str());
	close(lock_fd);
	lock_fd = -1;
	locked_dest.clear();
}
