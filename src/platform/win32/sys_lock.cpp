#include "platform/sys_lock.h"

#include <windows.h>

#include "platform/win32/sys_wide.h"

// The user's local application data is the user's alone.
std::string sys_lock_folder(const std::string& fallback)
{
	CreateDirectoryW(wide_path(fallback).c_str(), nullptr);
	return folder_path_of(fallback);
}

bool sys_file_identity(const std::string& path, uint64_t& dev, uint64_t& ino, std::string& rest)
{
	std::string existing = path;
	for (;;) {
		while (existing.size() > 3 && (existing.back() == '/' || existing.back() == '\\')) existing.pop_back();
		HANDLE h = CreateFileW(wide_path(existing).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
		                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if (h != INVALID_HANDLE_VALUE) {
			BY_HANDLE_FILE_INFORMATION info;
			bool known = GetFileInformationByHandle(h, &info);
			CloseHandle(h);
			if (!known) return false;
			dev = info.dwVolumeSerialNumber;
			ino = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
			rest = path.size() > existing.size() ? path.substr(existing.size()) : std::string();
			while (!rest.empty() && (rest.front() == '/' || rest.back() == '/')) rest.erase(rest.front() == '/' ? 0 : rest.size() - 1, 1);
			return true;
		}
		size_t cut = existing.find_last_of("/\\");
		if (cut == std::string::npos || existing.size() <= 3) return false;
		existing.erase(cut);
	}
}

// A lock is the file held with an exclusive byte-range lock; the handle closes with the process.
static intptr_t open_and_lock(const std::string& path, bool create)
{
	HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
	                       nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
	if (h == INVALID_HANDLE_VALUE) return -1;
	// LockFile is exclusive and never waits; it needs no OVERLAPPED record that the system could still
	// write to after the call.
	if (!LockFile(h, 0, 0, 1, 0)) {
		CloseHandle(h);
		return -2;
	}
	return reinterpret_cast<intptr_t>(h);
}

int sys_lock_file(const std::string& path, std::string& why)
{
	intptr_t h = open_and_lock(path, true);
	if (h == -2) return sys_lock_held_elsewhere;
	if (h == -1) {
		why = "error " + std::to_string(GetLastError());
		return sys_lock_unavailable;
	}
	return int(h); // handles fit in 32 bits on every Windows
}

void sys_unlock_file(int handle, const std::string& path)
{
	CloseHandle(reinterpret_cast<HANDLE>(intptr_t(handle)));
	DeleteFileW(wide_path(path).c_str());
}

int sys_try_lock(const std::string& path, bool create, uint64_t& size)
{
	intptr_t h = open_and_lock(path, create);
	if (h < 0) return -1;
	LARGE_INTEGER bytes;
	size = GetFileSizeEx(reinterpret_cast<HANDLE>(h), &bytes) ? uint64_t(bytes.QuadPart) : 0;
	return int(h);
}

void sys_release_lock(int handle) { CloseHandle(reinterpret_cast<HANDLE>(intptr_t(handle))); }
