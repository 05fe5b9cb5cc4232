/*
 * Gives the program file and folder access below a root folder that nothing can rename, replace or
 * redirect while the work goes on. A sys_tree_class holds the root open. folder_of and open_folder
 * fill a sys_folder_class that holds every folder from the root down to the one wanted, and its
 * handles stay open until it is destroyed. Its methods then name entries relative to its path.
 * Without an open root, a folder is unguarded and paths are used as given. Failures come back as
 * errno values.
 */
#include "platform/sys_tree.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/win32/sys_wide.h"

// Nothing below a guarded folder is renamed or replaced while the program works in it: every folder on
// the way is held open without FILE_SHARE_DELETE, and none of them may be a link (a reparse point).

static HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
// The share mode for handles that only look: they never stop another program renaming or deleting.
static const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// 100-nanosecond ticks since 1601 as nanoseconds since 1970.
static int64_t unix_ns(const LARGE_INTEGER& ticks) { return (ticks.QuadPart - 116444736000000000LL) * 100; }

// Fills a portable status from an open handle; both information calls must succeed.
static int status_of_handle(HANDLE h, sys_status_struct& out)
{
	BY_HANDLE_FILE_INFORMATION info;
	FILE_BASIC_INFO basic;
	if (!GetFileInformationByHandle(h, &info) || !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
		return errno_of_last_error();
	DWORD a = info.dwFileAttributes;
	// Kinds are tested in order: a reparse point is a link even when it is also a folder, and a
	// non-disk file is special.
	out.kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? sys_kind::link
	           : (a & FILE_ATTRIBUTE_DIRECTORY)   ? sys_kind::folder
	           : GetFileType(h) == FILE_TYPE_DISK ? sys_kind::file
	                                              : sys_kind::special;
	out.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
	out.dev = info.dwVolumeSerialNumber;
	out.ino = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
	out.mtime_ns = unix_ns(basic.LastWriteTime);
	out.ctime_ns = unix_ns(basic.ChangeTime);
	out.owner_writes = !(a & FILE_ATTRIBUTE_READONLY);
	out.others_write = false;
	// Only the read-only attribute is reflected: 0444 when set, otherwise 0644, and others never
	// write.
	out.mode = (a & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
	return 0;
}

// --- sys_file_class ---

int sys_file_class::status(sys_status_struct& out) const { return status_of_handle(as_handle(handle), out); }

// Reads until size is filled or the end of the file is reached. Each request is at most 1 GiB to
// fit a DWORD; for example, 3 GiB takes three reads.
int sys_file_class::read(void* data, size_t size, size_t& got)
{
	got = 0;
	while (got < size) {
		DWORD n = 0, want = DWORD(std::min<size_t>(size - got, 1u << 30));
		if (!ReadFile(as_handle(handle), (char*)data + got, want, &n, nullptr)) return errno_of_last_error();
		if (n == 0) break;
		got += n;
	}
	return 0;
}

// A single positioned read of at most 1 GiB, so got may be less than size. Reading at or past the
// end gives 0 and got 0.
int sys_file_class::read_at(uint64_t offset, void* data, size_t size, size_t& got)
{
	OVERLAPPED at = {};
	at.Offset = DWORD(offset);
	at.OffsetHigh = DWORD(offset >> 32);
	DWORD n = 0;
	got = 0;
	if (!ReadFile(as_handle(handle), data, DWORD(std::min<size_t>(size, 1u << 30)), &n, &at))
		return GetLastError() == ERROR_HANDLE_EOF ? 0 : errno_of_last_error();
	got = n;
	return 0;
}

// Writes in pieces of at most 1 GiB until everything is written.
int sys_file_class::write(const void* data, size_t size)
{
	const char* p = (const char*)data;
	while (size > 0) {
		DWORD n = 0, want = DWORD(std::min<size_t>(size, 1u << 30));
		if (!WriteFile(as_handle(handle), p, want, &n, nullptr)) return errno_of_last_error();
		// A write that makes no progress is reported as a full disc rather than retried for ever.
		if (n == 0) return ENOSPC;
		p += n;
		size -= n;
	}
	return 0;
}

// Closing twice is harmless: handle is -1 after the first close.
int sys_file_class::close()
{
	if (handle == -1) return 0;
	BOOL closed = CloseHandle(as_handle(handle));
	handle = -1;
	return closed ? 0 : errno_of_last_error();
}

// Windows has no call that starts the writing without waiting for it (FlushFileBuffers waits).
void sys_file_class::start_writeback() {}

const char* sys_file_class::map(size_t size, int& err) const
{
	HANDLE mapping = CreateFileMappingW(as_handle(handle), nullptr, PAGE_READONLY, 0, 0, nullptr);
	// A size of 0 maps the whole file.
	void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size) : nullptr;
	err = view ? 0 : errno_of_last_error();
	if (mapping) CloseHandle(mapping); // the view keeps what it needs
	return (const char*)view;
}

// Sets the file's length to size first, then maps that many bytes writable. A size beyond the
// address space gives EFBIG, and size 0 returns null with no error.
char* sys_file_class::map_output(uint64_t size, int& err)
{
	LARGE_INTEGER end;
	end.QuadPart = LONGLONG(size);
	err = size > SIZE_MAX ? EFBIG : 0;
	if (!err && (!SetFilePointerEx(as_handle(handle), end, nullptr, FILE_BEGIN) || !SetEndOfFile(as_handle(handle))))
		err = errno_of_last_error();
	if (err || size == 0) return nullptr;
	HANDLE mapping = CreateFileMappingW(as_handle(handle), nullptr, PAGE_READWRITE, 0, 0, nullptr);
	void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size_t(size)) : nullptr;
	err = view ? 0 : errno_of_last_error();
	if (mapping) CloseHandle(mapping); // the view keeps what it needs
	return (char*)view;
}

void sys_unmap(const char* view, size_t)
{
	if (view) UnmapViewOfFile(view);
}

void sys_forget_mapped(const char*, const char*) {}

// --- sys_folder_class ---

sys_folder_class::~sys_folder_class()
{
	// Releases every folder held by hold_chain, which lets them be renamed or deleted again.
	for (void* h : held) CloseHandle(HANDLE(h));
}

// Opens `path` for looking at it: a link is opened as itself in a guarded folder.
static HANDLE open_to_look(const std::string& path, bool guarded, DWORD access = FILE_READ_ATTRIBUTES)
{
	// FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
	return CreateFileW(wide_path(path).c_str(), access, share_all, nullptr, OPEN_EXISTING,
	                   FILE_FLAG_BACKUP_SEMANTICS | (guarded ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// A missing entry is not an error: out stays as it was reset above, and 0 is returned.
int sys_folder_class::status(const std::string& name, sys_status_struct& out) const
{
	out = sys_status_struct();
	HANDLE h = open_to_look(path + name, guarded);
	if (h == INVALID_HANDLE_VALUE) {
		int err = errno_of_last_error();
		return err == ENOENT ? 0 : err;
	}
	int err = status_of_handle(h, out);
	CloseHandle(h);
	return err;
}

// The kind is checked on the opened handle itself. In a guarded folder a link gives ELOOP, a
// folder gives EISDIR and anything else that is not a file gives ENXIO; out is closed on every
// error.
int sys_folder_class::open_read(const std::string& name, sys_file_class& out) const
{
	out.close();
	HANDLE h = open_to_look(path + name, guarded, GENERIC_READ);
	if (h == INVALID_HANDLE_VALUE) return errno_of_last_error();
	out.handle = reinterpret_cast<intptr_t>(h);
	sys_status_struct st;
	int err = out.status(st);
	if (!err && st.kind != sys_kind::file) err = st.kind == sys_kind::link ? ELOOP : st.kind == sys_kind::folder ? EISDIR : ENXIO;
	if (err) out.close();
	return err;
}

// The user's own folders keep other users out by their access lists.
int sys_folder_class::create_new(const std::string& name, sys_file_class& out, bool) const
{
	out.close();
	// CREATE_NEW fails when the name exists. The share mode lets others read or delete but not
	// write while out holds it.
	HANDLE h = CreateFileW(wide_path(path + name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
	                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
	if (h == INVALID_HANDLE_VALUE) return errno_of_last_error();
	out.handle = reinterpret_cast<intptr_t>(h);
	return 0;
}

int sys_folder_class::remove(const std::string& name, bool is_folder) const
{
	std::wstring w = wide_path(path + name);
	// is_folder picks the call: a folder must be empty for RemoveDirectoryW to succeed.
	return (is_folder ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) ? 0 : errno_of_last_error();
}

int sys_folder_class::make_folder(const std::string& name) const
{
	if (CreateDirectoryW(wide_path(path + name).c_str(), nullptr)) return 0;
	int err = errno_of_last_error();
	// An existing name in a guarded folder is passed to existing_folder_error; elsewhere EEXIST is
	// returned as it is.
	return err != EEXIST || !guarded ? err : existing_folder_error(name);
}

int sys_folder_class::add_owner_write(const std::string& name) const
{
	bool needed = false;
	int err = needs_owner_write(name, needed);
	if (err || !needed) return err;
	std::wstring w = wide_path(path + name);
	DWORD attributes = GetFileAttributesW(w.c_str());
	// Only the read-only attribute is cleared; the others are written back unchanged.
	return SetFileAttributesW(w.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) ? 0 : errno_of_last_error();
}

// A replacement is refused as access denied when another program holds the target open without letting
// it be deleted: asking for the right to delete it tells that apart from a file the user may not replace.
static bool is_held_open(const std::wstring& path)
{
	// Opens with delete access only to test for a sharing violation, and closes at once.
	HANDLE h = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
	                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
	return h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
}

int sys_folder_class::rename(const std::string& name, const sys_folder_class& to, const std::string& to_name, bool keep_existing) const
{
	const std::wstring target = wide_path(to.path + to_name);
	// Replaces the target unless keep_existing is set, in which case an existing target makes the
	// move fail.
	if (MoveFileExW(wide_path(path + name).c_str(), target.c_str(), keep_existing ? 0 : MOVEFILE_REPLACE_EXISTING)) return 0;
	int err = errno_of_last_error();
	// Access denied on a replacement becomes EBUSY only when the target is held open by someone;
	// otherwise it stays EACCES.
	return err == EACCES && !keep_existing && is_held_open(target) ? EBUSY : err;
}

int sys_folder_class::list(std::vector<std::string>& names) const
{
	WIN32_FIND_DATAW found;
	// Names are appended to what names already holds.
	HANDLE h = FindFirstFileW(wide_path(path + "*").c_str(), &found);
	if (h == INVALID_HANDLE_VALUE) return errno_of_last_error();
	do {
		std::string name = utf8_of(found.cFileName);
		if (name != "." && name != "..") names.push_back(name);
	} while (FindNextFileW(h, &found));
	FindClose(h);
	return 0;
}

// --- sys_tree_class ---

// A folder held open so that it cannot be renamed or deleted meanwhile; refused when it is a link.
static int hold_folder(const std::string& path, HANDLE& out)
{
	// The share mode leaves out FILE_SHARE_DELETE, so the folder cannot be renamed or deleted
	// while held. A link is opened as itself and refused with ELOOP.
	out = CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
	                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (out == INVALID_HANDLE_VALUE) return errno_of_last_error();
	sys_status_struct st;
	int err = status_of_handle(out, st);
	if (!err && st.kind != sys_kind::folder) err = st.kind == sys_kind::link ? ELOOP : ENOTDIR;
	if (err) {
		CloseHandle(out);
		out = INVALID_HANDLE_VALUE;
	}
	return err;
}

int sys_tree_class::open(const std::string& folder)
{
	close();
	root_path = folder_path_of(folder);
	// The root is opened without FILE_FLAG_OPEN_REPARSE_POINT, so a root given through a link is
	// followed. Its share mode leaves out deletion, like the folders below it.
	HANDLE h = CreateFileW(wide_path(root_path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
	                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		root_path.clear();
		return errno_of_last_error();
	}
	root = reinterpret_cast<intptr_t>(h);
	return 0;
}

void sys_tree_class::close()
{
	if (root != -1) CloseHandle(as_handle(root));
	root = -1;
	root_path.clear();
}

// Holds every folder of `rel` below the root in turn.
static int hold_chain(const std::string& root_path, const std::string& rel, sys_folder_class& out)
{
	// out.path grows one held folder at a time. For example, rel "a//b/" holds root/a and then
	// root/a/b, ending as root + "a/b/".
	out.path = root_path;
	size_t begin = 0;
	while (begin < rel.size()) {
		size_t end = rel.find('/', begin);
		std::string name = rel.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
		begin = end == std::string::npos ? rel.size() : end + 1;
		// Empty parts and "." are skipped; ".." is refused with EXDEV because it would leave the
		// held chain.
		if (name.empty() || name == ".") continue;
		if (name == "..") return EXDEV;
		HANDLE h;
		if (int err = hold_folder(out.path + name, h)) return err;
		out.held.push_back(h);
		out.path += name + "/";
	}
	return 0;
}

int sys_tree_class::folder_of(const std::string& rel, sys_folder_class& out, std::string& name) const
{
	// With no root, out is unguarded with an empty path, and name is rel unchanged.
	out.guarded = root != -1;
	out.path.clear();
	name = rel;
	if (root == -1) return 0;
	while (!name.empty() && name.back() == '/') name.pop_back();
	// Splits off the last part. For example, "x/y/z/" gives parent "x/y" and name "z", with x and
	// y held.
	size_t cut = name.rfind('/');
	std::string parent = cut == std::string::npos ? "" : name.substr(0, cut);
	name.erase(0, cut == std::string::npos ? 0 : cut + 1);
	if (name.empty() || name == "..") return EINVAL;
	return hold_chain(root_path, parent, out);
}

int sys_tree_class::open_folder(const std::string& rel, sys_folder_class& out) const
{
	out.guarded = root != -1;
	// Unguarded, the folder is checked once by status: missing gives ENOENT and any other
	// non-folder gives ENOTDIR.
	if (root == -1) {
		out.path = folder_path_of(rel);
		sys_status_struct st;
		int err = out.status("", st);
		return err ? err : st.kind == sys_kind::folder ? 0 : st.kind == sys_kind::missing ? ENOENT : ENOTDIR;
	}
	return hold_chain(root_path, rel, out);
}
