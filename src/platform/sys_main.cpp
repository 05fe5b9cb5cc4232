// The process entry: hands the command line, as one text without the program's name, to installer_main.
// On Windows SDL's entry (WinMain) calls this main with the arguments in UTF-8.
#include <SDL2/SDL_main.h>

#include "platform/sys_args.h"

int installer_main(const char* cmd_line);

int main(int argc, char** argv)
{
	sys_use_parent_console();
	std::string line = sys_join_args(argc - 1, argv + 1);
	return installer_main(line.c_str());
}
