// The process entry: hands the command line, as one text without the program's name, to installer_main.
#include "platform/sys_args.h"

int installer_main(void* instance, void* prev_instance, const char* cmd_line, int show_cmd);

int main(int argc, char** argv)
{
	std::string line = sys_join_args(argc - 1, argv + 1);
	return installer_main(nullptr, nullptr, line.c_str(), 1);
}
