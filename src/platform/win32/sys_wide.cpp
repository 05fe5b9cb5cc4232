/*
 * Converts text between the program's UTF-8 and the system's UTF-16, converts paths between the
 * program's '/' form and the system's '\' form, and maps system and Winsock error codes to errno
 * numbers. wide_path prepares a path for the wide system calls, and program_path_of and
 * folder_path_of bring a system path back. known_folder chains SHGetKnownFolderPath, utf8_of and
 * folder_path_of, so a shell folder comes back with a trailing '/'.
 */
#include "platform/win32/sys_wide.h"

#include <windows.h>
#include <shlobj.h>

#include <cerrno>

std::wstring wide_of(const std::string& utf8)
{
	if (utf8.empty()) return L"";
	// Two passes: the first, given no buffer, returns the number of UTF-16 units needed, and the
	// second fills a string of exactly that size.
	int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
	std::wstring out(size_t(n), L'\0');
	MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
	return out;
}

std::string utf8_of(const std::wstring& wide)
{
	if (wide.empty()) return "";
	// The same two passes, here counting UTF-8 bytes.
	int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
	std::string out(size_t(n), '\0');
	WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
	return out;
}

std::wstring wide_path(const std::string& path)
{
	std::wstring w = wide_of(path);
	for (wchar_t& c : w)
		if (c == L'/') c = L'\\';
	// Only a drive-letter path such as "C:\x" can get the prefix, so relative and UNC paths never
	// do. The cut is MAX_PATH - 12 = 248: a 248-character path is prefixed and a 247-character one
	// is not.
	bool absolute = w.size() > 2 && w[1] == L':' && w[2] == L'\\';
	if (absolute && w.size() >= MAX_PATH - 12) w = L"\\\\?\\" + w;
	return w;
}

int errno_of(unsigned long e)
{
	switch (e) {
	case ERROR_FILE_NOT_FOUND:
	case ERROR_PATH_NOT_FOUND:
	case ERROR_INVALID_DRIVE:
	case ERROR_BAD_NETPATH: return ENOENT;
	case ERROR_ACCESS_DENIED:
	case ERROR_WRITE_PROTECT: return EACCES;
	case ERROR_SHARING_VIOLATION:
	case ERROR_LOCK_VIOLATION: return EBUSY;
	case ERROR_FILE_EXISTS:
	case ERROR_ALREADY_EXISTS: return EEXIST;
	case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
	case ERROR_DIRECTORY: return ENOTDIR;
	case ERROR_DISK_FULL:
	case ERROR_HANDLE_DISK_FULL: return ENOSPC;
	case ERROR_NOT_ENOUGH_MEMORY:
	case ERROR_OUTOFMEMORY: return ENOMEM;
	case ERROR_NOT_SAME_DEVICE: return EXDEV;
	case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
	case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
	case ERROR_INVALID_NAME: return EINVAL;
	case WSAEWOULDBLOCK: return EWOULDBLOCK;
	case WSAEINPROGRESS: return EINPROGRESS;
	case WSAECONNREFUSED: return ECONNREFUSED;
	case WSAECONNRESET: return ECONNRESET;
	case WSAECONNABORTED: return ECONNABORTED;
	case WSAENOTCONN: return ENOTCONN;
	case WSAETIMEDOUT: return ETIMEDOUT;
	case WSAESHUTDOWN: return EPIPE;
	case WSAENETUNREACH: return ENETUNREACH;
	case WSAEHOSTUNREACH: return EHOSTUNREACH;
	case WSAEADDRINUSE: return EADDRINUSE;
	case WSAEINTR: return EINTR;
	// Any code not listed above comes back as EIO.
	default: return EIO;
	}
}

int errno_of_last_error() { return errno_of(GetLastError()); }

std::string known_folder(const void* folder_id)
{
	PWSTR found = nullptr;
	std::string out;
	if (SHGetKnownFolderPath(*static_cast<const KNOWNFOLDERID*>(folder_id), 0, nullptr, &found) == S_OK) out = utf8_of(found);
	CoTaskMemFree(found);
	return out.empty() ? out : folder_path_of(out);
}

std::string program_path_of(std::string path)
{
	// This undoes wide_path: "\\?\C:\a\b" loses its prefix, each later separator becomes '/', and
	// the result is "C:\a/b".
	if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
	bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
	for (size_t i = drive ? 3 : 0; i < path.size(); ++i)
		if (path[i] == '\\') path[i] = '/';
	// The separator after the drive letter is always '\', even when it came as '/': "C:/x" gives
	// "C:\x".
	if (drive) path[2] = '\\';
	return path;
}

std::string folder_path_of(const std::string& path)
{
	std::string out = program_path_of(path);
	// An empty path stays empty, and a path that already ends in either separator, such as "C:\",
	// gets no second one.
	if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
	return out;
}
