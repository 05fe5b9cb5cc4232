#include "platform/sys_video.h"

// Windows has no X server: its scale comes from the display's dots an inch, which the system gives a
// program that declares itself aware of them.
std::string sys_x_resources() { return ""; }
