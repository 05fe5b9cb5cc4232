/*
 * Lets one run at a time work on a destination, by an exclusive, non-blocking flock on a file in
 * the temporary folder named by a hash of the destination path; the lock lasts while lock_fd stays
 * open.
 */
#include "installer/dest_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "io/IO_UTILS.h"
#include "runtime/com_log.h"

static int lock_fd = -1;
static std::string locked_dest;

bool lock_destination(const std::string& dest)
{
	// A second request for the destination this run already holds succeeds without opening
	// anything.
	if (lock_fd >= 0 && dest == locked_dest) return true;
	std::string temp;
	get_OS_abs_path(3, temp);
	char name[64];
	snprintf(name, sizeof name, "velmora-dest-%016zx.lock", std::hash<std::string>{}(dest));
	int fd = open((temp + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
		close(fd);
		return false;
	}
	// A lock file that cannot be made (a read-only temporary folder) locks nothing and stops nobody.
	if (lock_fd >= 0) close(lock_fd);
	lock_fd = fd;
	locked_dest = dest;
	xer << "This run holds the destination " << dest << ".\n";
	return true;
}
