/*
 * Gives Linux file access relative to folder descriptors. sys_tree_class holds a root opened as a
 * path-only handle, and folder_of and open_folder resolve a relative path beneath it into a
 * sys_folder_class without following links. The name-based calls (status, open_read, create_new,
 * rename, list) then work relative to that folder's handle. A guarded folder treats links as
 * themselves: status reports the link, and opens use O_NOFOLLOW. Without a root, the folder is the
 * working folder (AT_FDCWD) and paths resolve as usual. sys_file_class wraps one descriptor for
 * looping reads and writes, positional reads and memory maps.
 */
#include "platform/sys_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// Handles are closed only when they are >= 0, so a negative AT_FDCWD keeps an unrooted folder from
// ever closing the working folder.
static_assert(AT_FDCWD == -100, "sys_folder_class starts on the working folder");

static void fill_status(const struct stat& st, sys_status_struct& out)
{
	out.kind = S_ISREG(st.st_mode) ? sys_kind::file
	           : S_ISDIR(st.st_mode) ? sys_kind::folder
	           : S_ISLNK(st.st_mode) ? sys_kind::link
	                                 : sys_kind::special;
	out.size = uint64_t(st.st_size);
	out.dev = uint64_t(st.st_dev);
	out.ino = uint64_t(st.st_ino);
	// Times become nanoseconds since 1970: 2 s and 5 ns give 2000000005.
	out.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
	out.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
	out.owner_writes = st.st_mode & S_IWUSR;
	out.others_write = st.st_mode & (S_IWGRP | S_IWOTH);
	// Only the permission bits are kept here; the kind is a link only when the caller's stat did
	// not follow links.
	out.mode = st.st_mode & 0777;
}

// Must run right after the call, before anything else can change errno.
static int errno_or_0(int rc) { return rc == 0 ? 0 : errno; }

// --- sys_file_class ---

int sys_file_class::status(sys_status_struct& out) const
{
	struct stat st;
	if (fstat(handle, &st) != 0) return errno;
	fill_status(st, out);
	return 0;
}

// Loops until size bytes arrive or end of file, restarting after a signal; got falls short of size
// only at end of file or on an error, and then holds what was read before.
int sys_file_class::read(void* data, size_t size, size_t& got)
{
	got = 0;
	while (got < size) {
		ssize_t n = ::read(handle, (char*)data + got, size - got);
		if (n < 0 && errno == EINTR) continue;
		if (n < 0) return errno;
		if (n == 0) break;
		got += size_t(n);
	}
	return 0;
}

// A single pread: a short count is returned as it is, not retried.
int sys_file_class::read_at(uint64_t offset, void* data, size_t size, size_t& got)
{
	ssize_t n;
	do n = pread(handle, data, size, off_t(offset));
	while (n < 0 && errno == EINTR);
	got = n > 0 ? size_t(n) : 0;
	return n < 0 ? errno : 0;
}

int sys_file_class::write(const void* data, size_t size)
{
	const char* p = (const char*)data;
	while (size > 0) {
		ssize_t n = ::write(handle, p, size);
		if (n < 0 && errno == EINTR) continue;
		// A write reporting 0 bytes would loop forever, so it is turned into ENOSPC.
		if (n <= 0) return n < 0 ? errno : ENOSPC;
		p += n;
		size -= size_t(n);
	}
	return 0;
}

// A second call returns 0, because the handle is -1 after the first, even when that close failed.
int sys_file_class::close()
{
	if (handle < 0) return 0;
	int rc = ::close(handle);
	handle = -1;
	return errno_or_0(rc);
}

void sys_file_class::start_writeback()
{
	if (handle >= 0) sync_file_range(int(handle), 0, 0, SYNC_FILE_RANGE_WRITE); // a failure leaves it to the sync
}

const char* sys_file_class::map(size_t size, int& err) const
{
	void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
	err = view == MAP_FAILED ? errno : 0;
	if (err) return nullptr;
	// Every reader walks the file front to back.
	madvise(view, size, MADV_SEQUENTIAL);
	return (const char*)view;
}

char* sys_file_class::map_output(uint64_t size, int& err)
{
	// The file is first set to exactly size so the whole shared mapping has backing; sizes above
	// SIZE_MAX get EFBIG, and size 0 returns null with err 0 because mmap refuses a zero length.
	err = size > SIZE_MAX ? EFBIG : ftruncate(int(handle), off_t(size)) ? errno : 0;
	if (err || size == 0) return nullptr;
	void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, int(handle), 0);
	err = view == MAP_FAILED ? errno : 0;
	return err ? nullptr : (char*)view;
}

void sys_unmap(const char* view, size_t size)
{
	if (view) munmap((void*)view, size);
}

void sys_forget_mapped(const char* view, const char* up_to)
{
	const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
	// up_to is rounded down to a page, so only whole pages are dropped: with 4096-byte pages and
	// up_to 10000 bytes past a page-aligned view, the first 8192 bytes go.
	const uintptr_t begin = uintptr_t(view), passed = uintptr_t(up_to) & ~(page - 1);
	if (view && passed > begin) madvise((void*)view, passed - begin, MADV_DONTNEED);
}

// --- sys_folder_class ---

sys_folder_class::~sys_folder_class()
{
	if (handle >= 0) ::close(handle);
}

int sys_folder_class::status(const std::string& name, sys_status_struct& out) const
{
	struct stat st;
	out = sys_status_struct();
	// A missing name is not an error: out stays default-constructed and 0 is returned. A guarded
	// folder reports a link itself rather than its target.
	if (fstatat(handle, name.c_str(), &st, guarded ? AT_SYMLINK_NOFOLLOW : 0) != 0) return errno == ENOENT ? 0 : errno;
	fill_status(st, out);
	return 0;
}

// Opens `name` as the regular file it was a moment ago: a FIFO, device or link is refused before it is
// opened, and the open itself neither follows a link nor waits, so a swap in between is refused too.
static int open_regular(const sys_folder_class& folder, const std::string& name, int flags, sys_file_class& out)
{
	sys_status_struct before, now;
	int err = folder.status(name, before);
	if (err) return err;
	switch (before.kind) {
	case sys_kind::missing: return ENOENT;
	case sys_kind::folder: return EISDIR;
	case sys_kind::link: return ELOOP;
	case sys_kind::special: return ENXIO;
	case sys_kind::file: break;
	}
	// Any file already open in out is closed before its handle is replaced.
	out.close();
	// O_NONBLOCK keeps an open of a FIFO, swapped in since the check, from waiting for a writer.
	out.handle = openat(folder.handle, name.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (folder.guarded ? O_NOFOLLOW : 0));
	if (out.handle < 0) return errno;
	err = out.status(now);
	// Device and inode must match the earlier status, so a file replaced between the check and the
	// open is refused.
	if (!err && (now.kind != sys_kind::file || now.ino != before.ino || now.dev != before.dev)) err = ENXIO;
	if (err) out.close();
	return err;
}

int sys_folder_class::open_read(const std::string& name, sys_file_class& out) const
{
	return open_regular(*this, name, O_RDONLY, out);
}

int sys_folder_class::create_new(const std::string& name, sys_file_class& out, bool owner_only) const
{
	out.close();
	// O_EXCL fails when the name exists in any form, a link included, so only a file this call
	// created is returned; the umask narrows the mode further.
	out.handle = openat(int(handle), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, owner_only ? 0600 : 0666);
	return out.handle < 0 ? errno : 0;
}

int sys_folder_class::remove(const std::string& name, bool is_folder) const
{
	return errno_or_0(unlinkat(handle, name.c_str(), is_folder ? AT_REMOVEDIR : 0));
}

int sys_folder_class::make_folder(const std::string& name) const
{
	if (mkdirat(handle, name.c_str(), 0777) == 0) return 0;
	// Only an existing name in a guarded folder is handed to existing_folder_error; every other
	// failure returns errno.
	return errno != EEXIST || !guarded ? errno : existing_folder_error(name);
}

int sys_folder_class::add_owner_write(const std::string& name) const
{
	bool needed = false;
	int err = needs_owner_write(name, needed);
	if (err || !needed) return err;
	sys_file_class file;
	err = open_regular(*this, name, O_RDONLY, file);
	// Only a user who is not the administrator can fail to open a file it may change the mode of, and
	// such a user changes nothing but its own files through a link.
	if (err == EACCES) return errno_or_0(fchmodat(handle, name.c_str(), S_IWUSR | S_IRUSR, 0));
	if (err) return err;
	struct stat now;
	// The mode comes from the open descriptor, so the bits kept, setuid and sticky included, are
	// those of the file actually opened, with only owner write added.
	if (fstat(file.handle, &now) != 0) return errno;
	return errno_or_0(fchmod(file.handle, (now.st_mode & 07777) | S_IWUSR));
}

int sys_folder_class::rename(const std::string& name, const sys_folder_class& to, const std::string& to_name, bool keep_existing) const
{
	if (renameat2(handle, name.c_str(), to.handle, to_name.c_str(), keep_existing ? RENAME_NOREPLACE : 0) == 0) return 0;
	// EINVAL with keep_existing means the file system does not support RENAME_NOREPLACE; other
	// failures are returned.
	if (errno != EINVAL || !keep_existing) return errno;
	// The file system cannot refuse the replacement itself.
	sys_status_struct there;
	int err = to.status(to_name, there);
	// A target that already exists gives EEXIST, as renameat2 would.
	if (err || there.kind != sys_kind::missing) return err ? err : EEXIST;
	return errno_or_0(renameat(handle, name.c_str(), to.handle, to_name.c_str()));
}

int sys_folder_class::list(std::vector<std::string>& names) const
{
	// A fresh descriptor is opened because closedir closes the one it was given, and a held O_PATH
	// handle cannot be read. Names are appended to what names already holds.
	int fd = openat(handle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
	if (!dir) {
		int err = errno;
		if (fd >= 0) ::close(fd);
		return err;
	}
	while (dirent* e = readdir(dir)) {
		std::string name = e->d_name;
		if (name != "." && name != "..") names.push_back(name);
	}
	closedir(dir);
	return 0;
}

// --- sys_tree_class ---

int sys_tree_class::open(const std::string& folder)
{
	close();
	root = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	if (root < 0) return errno;
	// root_path always ends in '/': "/data" becomes "/data/".
	root_path = folder.back() == '/' ? folder : folder + "/";
	return 0;
}

void sys_tree_class::close()
{
	if (root >= 0) ::close(root);
	root = -1;
	root_path.clear();
}

// One folder below `from`, not through a link: ELOOP when `name` is one.
static int open_step(int from, const std::string& name, int& out)
{
	// ".." would climb above the root, so it gets EXDEV, the error openat2 with RESOLVE_BENEATH
	// gives for leaving the root.
	if (name == "..") return EXDEV;
	out = openat(from, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (out >= 0) return 0;
	int err = errno;
	struct stat st;
	// O_NOFOLLOW with O_DIRECTORY gives ENOTDIR on a link, so a second look tells a link apart and
	// reports ELOOP, as RESOLVE_NO_SYMLINKS does.
	if (err == ENOTDIR && fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
	return err;
}

// The folder `rel` below `root` in one call where the kernel resolves paths without links, else one
// folder at a time.
static int open_below(int root, const std::string& rel, int& out)
{
	struct open_how how = {};
	how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
	how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
	long fd = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
	if (fd >= 0) {
		out = int(fd);
		return 0;
	}
	// Only a kernel without openat2 (ENOSYS) or a refused call (EPERM) falls back to the walk; any
	// other error, such as ELOOP or EXDEV, is final.
	if (errno != ENOSYS && errno != EPERM) return errno;
	int at = root;
	size_t begin = 0;
	// Opens one name at a time, skipping empty names and ".": "a//b/./c" opens a, b and c in turn,
	// closing each intermediate handle but never root.
	for (;;) {
		size_t end = rel.find('/', begin);
		std::string name = rel.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
		int next = -1, err = name.empty() || name == "." ? 0 : open_step(at, name, next);
		if (next >= 0 || err) {
			if (at != root) ::close(at);
			if (err) return err;
			at = next;
		}
		if (end == std::string::npos) break;
		begin = end + 1;
	}
	// When rel names no folder below root ("" or "."), root is duplicated so the caller owns a
	// handle of its own.
	out = at == root ? dup(root) : at;
	return out < 0 ? errno : 0;
}

int sys_tree_class::folder_of(const std::string& rel, sys_folder_class& out, std::string& name) const
{
	// The handle out held before is closed first, so out can be reused.
	if (out.handle >= 0) ::close(out.handle);
	out.handle = AT_FDCWD;
	out.guarded = root >= 0;
	name = rel;
	if (root < 0) return 0;
	while (!name.empty() && name.back() == '/') name.pop_back();
	size_t cut = name.rfind('/');
	// Splits rel into the parent folder and the last name: "a/b/c/" gives folder a/b and name c,
	// and "c" gives the root itself and c.
	std::string parent = cut == std::string::npos ? "." : name.substr(0, cut);
	name.erase(0, cut == std::string::npos ? 0 : cut + 1);
	// An empty last name (rel "/" or "") or ".." cannot name an entry inside the parent.
	if (name.empty() || name == "..") return EINVAL;
	int fd = -1;
	int err = open_below(int(root), parent, fd);
	out.handle = fd;
	return err;
}

int sys_tree_class::open_folder(const std::string& rel, sys_folder_class& out) const
{
	if (out.handle >= 0) ::close(out.handle);
	out.guarded = root >= 0;
	int fd = root >= 0 ? -1 : ::open(rel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	// Without a root, the path is opened as given, following links, and the folder is not guarded;
	// an empty rel under a root means the root itself.
	int err = root >= 0 ? open_below(int(root), rel.empty() ? "." : rel, fd) : fd < 0 ? errno : 0;
	out.handle = fd;
	return err;
}
