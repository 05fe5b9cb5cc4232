#include "platform/sys_video.h"

#include <windows.h>

#include <cstdlib>

// A desktop is there but for a service's window station, which no one sees. Under Wine the desktop is an
// X server's, and there is none without DISPLAY (the suite's unattended tests run so).
bool sys_is_headless()
{
	USEROBJECTFLAGS flags{};
	HWINSTA station = GetProcessWindowStation();
	if (station && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) && !(flags.dwFlags & WSF_VISIBLE))
		return true;
	HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
	if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return false;
	const char* x = getenv("DISPLAY");
	return !(x && *x);
}

// Windows has no X server: its scale comes from the display's dots an inch, which the system gives a
// program that declares itself aware of them.
std::string sys_x_resources() { return ""; }
