// Holds a file open as an editor or a running game would, letting others read it but not replace it,
// for the given seconds. Usage: hold_open PATH SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: hold_open PATH SECONDS\n");
		return 2;
	}
	HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
	if (h == INVALID_HANDLE_VALUE) {
		fprintf(stderr, "hold_open: cannot open the file (error %lu)\n", GetLastError());
		return 1;
	}
	printf("held\n");
	fflush(stdout);
	Sleep(DWORD(_wtoi(argv[2])) * 1000);
	CloseHandle(h);
	return 0;
}
