#include "platform/sys_args.h"

// A program on this system prints where it was started from.
void sys_use_parent_console() {}
