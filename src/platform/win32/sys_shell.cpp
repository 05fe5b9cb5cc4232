/*
 * Opens a URL with the shell's default handler for it.
 */
#include "platform/sys_shell.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/sys_wide.h"

void sys_open_url(const std::string& url)
{
	ShellExecuteW(nullptr, L"open", wide_of(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
