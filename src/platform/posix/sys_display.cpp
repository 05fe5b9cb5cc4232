#include "platform/sys_video.h"

#include <dlfcn.h>

#include <cstdlib>

bool sys_is_headless()
{
	const char* x = getenv("DISPLAY");
	const char* w = getenv("WAYLAND_DISPLAY");
	return !(x && *x) && !(w && *w);
}

// Read through the X library the video driver loads itself, so that the program does not need it to start.
std::string sys_x_resources()
{
	void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
	if (!x11) return "";
	using open_fn = void* (*)(const char*);
	using resources_fn = char* (*)(void*);
	using close_fn = int (*)(void*);
	const auto open_display = reinterpret_cast<open_fn>(dlsym(x11, "XOpenDisplay"));
	const auto resources = reinterpret_cast<resources_fn>(dlsym(x11, "XResourceManagerString"));
	const auto close_display = reinterpret_cast<close_fn>(dlsym(x11, "XCloseDisplay"));
	std::string text;
	void* display = open_display && resources && close_display ? open_display(nullptr) : nullptr;
	if (display) {
		const char* r = resources(display);
		text = r ? r : "";
		close_display(display);
	}
	dlclose(x11);
	return text;
}
