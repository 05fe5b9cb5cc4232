#pragma once
// What the Windows units share: UTF-8 inside the program, UTF-16 at the system; paths with '/' inside,
// '\' and the long-path prefix at the system; the system's errors as the C library's numbers.
#include <string>

std::wstring wide_of(const std::string& utf8);
std::string utf8_of(const std::wstring& wide);
// A path for the wide calls: '\' for '/', and "\\?\" in front of an absolute path too long for the old
// limit of 260 characters.
std::wstring wide_path(const std::string& path);
// The last error of the system (GetLastError or a Winsock error) as an errno number.
int errno_of_last_error();
int errno_of(unsigned long system_error);
// A path of the system as the program writes it: "C:\" then '/' between the names.
std::string program_path_of(std::string path);
// The same for a folder, with a trailing '/'.
std::string folder_path_of(const std::string& path);
// A folder the shell knows (FOLDERID_*), with a trailing '/'; empty when it has none.
std::string known_folder(const void* folder_id);
