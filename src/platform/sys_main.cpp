// The process entry: hands the command line, as one text without the program's name, to WinMain.
#include "platform/sys_args.h"

int WinMain(void* instance, void* prev_instance, const char* cmd_line, int show_cmd);

int main(int argc, char** argv)
{
	std::string line = sys_join_args(argc - 1, argv + 1);
	return WinMain(nullptr, nullptr, line.c_str(), 1);
}
