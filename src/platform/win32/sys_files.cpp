#include "platform/sys_files.h"

#include <windows.h>
#include <knownfolders.h>
#include <restartmanager.h>
#include <shlobj.h>

#include <cerrno>
#include <random>
#include <vector>

#include "platform/win32/sys_wide.h"

std::string sys_program_folder()
{
	std::wstring buf(32768, L'\0');
	DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
	std::string exe = program_path_of(utf8_of(buf.substr(0, n)));
	size_t cut = exe.find_last_of("/\\");
	return cut == std::string::npos ? "./" : exe.substr(0, cut + 1);
}

std::string sys_desktop_folder() { return known_folder(&FOLDERID_Desktop); }
std::string sys_home_folder() { return known_folder(&FOLDERID_Profile); }

std::string sys_temp_folder()
{
	wchar_t buf[MAX_PATH + 1];
	DWORD n = GetTempPathW(MAX_PATH + 1, buf);
	return n ? folder_path_of(utf8_of(std::wstring(buf, n))) : sys_home_folder();
}

std::string sys_prefs_folder() { return known_folder(&FOLDERID_RoamingAppData); }
std::string sys_state_folder() { return known_folder(&FOLDERID_LocalAppData); }
std::string sys_cache_folder() { return known_folder(&FOLDERID_LocalAppData); }
std::string sys_system_prefs_folder() { return known_folder(&FOLDERID_ProgramData) + "Velmora/"; }

std::string sys_make_private_folder(const std::string& parent, const std::string& prefix, bool)
{
	// A new folder takes the access list of the folder it is made in: the user's temporary folder is
	// the user's alone, a disc's folder is as readable as its parent.
	std::random_device seed;
	for (int attempt = 0; attempt < 100; ++attempt) {
		std::string folder = parent + prefix + std::to_string(seed() % 1000000000u) + "/";
		if (CreateDirectoryW(wide_path(folder).c_str(), nullptr)) return folder;
		if (GetLastError() != ERROR_ALREADY_EXISTS) {
			errno = errno_of_last_error();
			return "";
		}
	}
	return "";
}

// The system's folders: Windows and the program-files folders.
bool sys_is_system_folder(const std::string& folder)
{
	std::string lower = program_path_of(folder);
	for (char& c : lower) c = char(tolower((unsigned char)c));
	for (const void* id : {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
		std::string system = known_folder(id);
		for (char& c : system) c = char(tolower((unsigned char)c));
		if (!system.empty() && lower.rfind(system, 0) == 0) return true;
	}
	return false;
}

bool sys_is_admin() { return IsUserAnAdmin(); }

// An administrator's runs keep their logs and state in the user's own folders, as everyone's runs do.
std::string sys_admin_log_folder() { return ""; }
std::string sys_admin_state_folder() { return ""; }

bool sys_can_write(const std::string& folder)
{
	std::wstring probe = wide_path(folder + ".velmora-write-test-" + std::to_string(GetCurrentProcessId()));
	HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
	                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		errno = errno_of_last_error(); // the caller tells a missing folder from a refusal by it
		return false;
	}
	CloseHandle(h);
	return true;
}

// The user's folders on Windows are kept from other users by their access lists; a folder that is a
// link (a junction or symbolic link) is still refused, as another user may have made it.
bool sys_owned_by_this_user(const std::string& path)
{
	DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
	return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool sys_is_own_place(const std::string& path, std::string& why)
{
	std::string part;
	for (size_t end = path.find_first_of("/\\", 3); end != std::string::npos; end = path.find_first_of("/\\", end + 1)) {
		part = path.substr(0, end);
		DWORD attributes = GetFileAttributesW(wide_path(part).c_str());
		if (attributes == INVALID_FILE_ATTRIBUTES) break;
		if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
			why = part + " is a link";
			return false;
		}
	}
	return true;
}

// The Restart Manager is the system's own account of which process holds which file.
std::string sys_programs_holding(const std::string& path)
{
	DWORD session = 0;
	WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
	if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return "";
	std::wstring wide = wide_path(path);
	LPCWSTR files[] = {wide.c_str()};
	std::vector<RM_PROCESS_INFO> found(8);
	UINT needed = 0, count = UINT(found.size());
	DWORD reasons = 0;
	std::string names;
	if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
	    RmGetList(session, &needed, &count, found.data(), &reasons) == ERROR_SUCCESS)
		for (UINT i = 0; i < count; ++i)
			names += (names.empty() ? "" : ", ") + utf8_of(found[i].strAppName) + " (process " +
			         std::to_string(found[i].Process.dwProcessId) + ")";
	RmEndSession(session);
	return names;
}

bool sys_folder_is_empty(const std::string& path)
{
	WIN32_FIND_DATAW found;
	HANDLE h = FindFirstFileW(wide_path(folder_path_of(path) + "*").c_str(), &found);
	if (h == INVALID_HANDLE_VALUE) return false;
	bool empty = true;
	do {
		std::wstring name = found.cFileName;
		if (name != L"." && name != L"..") empty = false;
	} while (empty && FindNextFileW(h, &found));
	FindClose(h);
	return empty;
}

bool sys_free_space(const std::string& path, uint64_t& bytes)
{
	// The destination may not exist yet: measure the nearest folder above it that does.
	std::string p = path;
	for (;;) {
		ULARGE_INTEGER free_to_caller;
		if (GetDiskFreeSpaceExW(wide_path(p).c_str(), &free_to_caller, nullptr, nullptr)) {
			bytes = free_to_caller.QuadPart;
			return true;
		}
		while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
		size_t cut = p.find_last_of("/\\");
		if (cut == std::string::npos) return false;
		p.erase(cut + 1);
	}
}

// Windows writes each file's data when it is closed as it sees fit; a whole volume can be flushed only
// by an administrator, so nothing more is asked.
int sys_sync_filesystem(const std::string&) { return 0; }

std::vector<sys_drive_struct> sys_drives()
{
	std::vector<sys_drive_struct> drives;
	DWORD mask = GetLogicalDrives();
	for (int letter = 0; letter < 26; ++letter) {
		if (!(mask & (1u << letter))) continue;
		std::string root = std::string(1, char('A' + letter)) + ":\\";
		UINT type = GetDriveTypeW(wide_of(root).c_str());
		if (type == DRIVE_CDROM) drives.push_back({root, sys_drive_cdrom});
		else if (type == DRIVE_FIXED) drives.push_back({root, sys_drive_fixed});
	}
	return drives;
}
