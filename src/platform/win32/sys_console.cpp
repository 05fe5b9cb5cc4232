#include "platform/sys_args.h"

#include <windows.h>

#include <cstdio>

// A windowed program has no console of its own: one started from a console prints there, unless its
// output already goes somewhere (a file or a pipe).
void sys_use_parent_console()
{
	bool has_output = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
	if (has_output || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
	freopen("CONOUT$", "w", stdout);
	freopen("CONOUT$", "w", stderr);
}
