/*
 * Carries out the video calls over SDL2; the first window made stays the main window used by the
 * GL, swap, pixel-size and message-box calls. A mode chosen by sys_switch_display_mode is stored,
 * so a later window opens fullscreen in it and an open one switches at once. sys_scale_from works
 * the scale out from values handed in, which sys_desktop_scale gathers.
 */
#include "platform/sys_video.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

static SDL_Window* main_window = nullptr;
// Set by a mode switch, cleared on restore; wanted_mode then holds the SDL mode found, refresh
// rate and format included.
static bool fullscreen_mode = false;
static SDL_DisplayMode wanted_mode;

// The messages are gathered once a drain (sys_gather_events): SDL's mark at the end of each gathering,
// which its own polling needs against a stream of messages, is not wanted.
static void no_poll_marks() { SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0"); }

bool sys_video_init()
{
	if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
	// The hint must be in place before video starts, or SDL picks its usual driver.
	if (sys_is_headless()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
	no_poll_marks();
	return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

bool sys_events_init()
{
	no_poll_marks();
	return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

void sys_video_quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

// Colour bits of a mode; the desktop's 24 colour bits are a 32-bit mode, and an unknown format counts as 32.
static int mode_bits(const SDL_DisplayMode& m)
{
	int bits = int(SDL_BITSPERPIXEL(m.format));
	// ARGB8888 and RGB888 both give 32 here, so a request for 32 bits matches either.
	return (bits == 0 || bits == 24) ? 32 : bits;
}

bool sys_display_mode(int& w, int& h, int& bits)
{
	SDL_DisplayMode m;
	if (SDL_GetCurrentDisplayMode(0, &m) != 0 || m.w <= 0 || m.h <= 0) return false;
	w = m.w;
	h = m.h;
	bits = mode_bits(m);
	return true;
}

bool sys_display_mode_at(int index, int& w, int& h, int& bits)
{
	SDL_DisplayMode m;
	if (index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &m) != 0) return false;
	w = m.w;
	h = m.h;
	bits = mode_bits(m);
	return true;
}

bool sys_switch_display_mode(int w, int h, int bits)
{
	for (int i = 0; i < SDL_GetNumDisplayModes(0); ++i) {
		int mw, mh, mb;
		// The first mode in SDL's list with the same size and mode_bits wins.
		if (!sys_display_mode_at(i, mw, mh, mb) || mw != w || mh != h || mb != bits) continue;
		SDL_GetDisplayMode(0, i, &wanted_mode);
		fullscreen_mode = true;
		if (main_window) {
			SDL_SetWindowDisplayMode(main_window, &wanted_mode);
			SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN);
		}
		return true;
	}
	return false;
}

void sys_restore_display_mode()
{
	// With no window only the flag is cleared, so a later window opens windowed.
	if (fullscreen_mode && main_window) SDL_SetWindowFullscreen(main_window, 0);
	fullscreen_mode = false;
}

void* sys_create_window(const char* title, int w, int h, bool bordered)
{
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
	Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
	flags |= bordered ? SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI : SDL_WINDOW_BORDERLESS;
	if (fullscreen_mode) flags |= SDL_WINDOW_FULLSCREEN;
	SDL_Window* win = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
	if (win && fullscreen_mode) SDL_SetWindowDisplayMode(win, &wanted_mode);
	if (!main_window) main_window = win;
	return win;
}

bool sys_usable_desktop(int& w, int& h)
{
	SDL_Rect r;
	if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
	w = r.w;
	h = r.h;
	return true;
}

bool sys_window_frame(void* window, int& top, int& left, int& bottom, int& right)
{
	top = left = bottom = right = 0;
	// All four sides 0 also gives false, taken as a frame not yet known.
	return window && SDL_GetWindowBordersSize(static_cast<SDL_Window*>(window), &top, &left, &bottom, &right) == 0 &&
	       top + left + bottom + right > 0;
}

void sys_place_window(void* window, int w, int h, int min_w, int min_h, int frame_top, int frame_left, int frame_w, int frame_h)
{
	SDL_Window* win = static_cast<SDL_Window*>(window);
	SDL_SetWindowMinimumSize(win, min_w, min_h);
	SDL_SetWindowSize(win, w, h);
	SDL_Rect r;
	// In fullscreen, or when the usable area is unknown, the window is not moved.
	if (fullscreen_mode || SDL_GetDisplayUsableBounds(0, &r) != 0) return;
	// Window plus frame is centred: area x 0 width 1920, frame_w 2, frame_left 1, w 1280 give x =
	// 0+1+638/2 = 320; a window too wide for the area gets the area's edge plus frame.
	SDL_SetWindowPosition(win, r.x + frame_left + std::max(0, r.w - frame_w - w) / 2, r.y + frame_top + std::max(0, r.h - frame_h - h) / 2);
}

float sys_scale_from(const char* gdk_scale, const char* gdk_dpi_scale, const std::string& resources, float display_dpi)
{
	const float gdk = gdk_scale ? float(atof(gdk_scale)) : 0;
	// GDK_SCALE counts only from 1 to 8; GDK_DPI_SCALE outside 0.5 to 4 counts as 1, so "2" and
	// "1.5" give 3.
	if (gdk >= 1 && gdk <= 8) {
		const float dpi_scale = gdk_dpi_scale ? float(atof(gdk_dpi_scale)) : 1;
		return gdk * (dpi_scale >= 0.5f && dpi_scale <= 4 ? dpi_scale : 1);
	}
	// The leading newline lets the key match on the first line too, and only at a line's start.
	const std::string lines = "\n" + resources, key = "\nXft.dpi:";
	const size_t at = lines.find(key);
	const float dpi = at == std::string::npos ? display_dpi : float(atof(lines.c_str() + at + key.size()));
	// Dots below 48 or above 960 give 1, and the scale never falls below 1: Xft.dpi 144 gives 1.5,
	// 72 gives 1.
	return dpi >= 48 && dpi <= 960 ? std::max(1.0f, dpi / 96) : 1;
}

float sys_desktop_scale()
{
	float dpi = 0;
	if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0) dpi = 0;
	const char* driver = SDL_GetCurrentVideoDriver();
	// X resources are read only under the x11 driver; under any other they count as empty.
	const bool x11 = driver && SDL_strcmp(driver, "x11") == 0;
	return sys_scale_from(getenv("GDK_SCALE"), getenv("GDK_DPI_SCALE"), x11 ? sys_x_resources() : "", dpi);
}

void sys_window_pixels(int& w, int& h, float& per_point)
{
	int points_w = 0, points_h = 0;
	w = h = 0;
	per_point = 1;
	if (!main_window) return;
	SDL_GL_GetDrawableSize(main_window, &w, &h);
	SDL_GetWindowSize(main_window, &points_w, &points_h);
	// A drawable 2560 wide in a window 1280 points wide gives 2; the height is not compared.
	if (points_w > 0 && w > 0) per_point = float(w) / float(points_w);
}

void sys_show_window(void* window) { SDL_ShowWindow(static_cast<SDL_Window*>(window)); }

void sys_destroy_window(void* window)
{
	// The main window is forgotten first, so the GL and swap calls never reach a destroyed one.
	if (window == main_window) main_window = nullptr;
	if (window) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
}

void* sys_create_gl_context(void* window, int colour_bits, int depth_bits)
{
	int per_channel = colour_bits >= 24 ? 8 : 5;
	SDL_GL_SetAttribute(SDL_GL_RED_SIZE, per_channel);
	SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, per_channel);
	SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, per_channel);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
	SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
	SDL_GLContext ctx = SDL_GL_CreateContext(static_cast<SDL_Window*>(window));
	if (!ctx) {
		// Some drivers have no 32-bit depth buffer: take the deepest they offer.
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
		ctx = SDL_GL_CreateContext(static_cast<SDL_Window*>(window));
	}
	return ctx;
}

void* sys_create_shared_gl_context(void* window)
{
	SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
	SDL_GLContext ctx = SDL_GL_CreateContext(static_cast<SDL_Window*>(window));
	// Turned off again at once so that a later sys_create_gl_context gets an unshared context.
	SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
	return ctx;
}

void sys_delete_gl_context(void* context)
{
	if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

bool sys_gl_make_current(void* context)
{
	return SDL_GL_MakeCurrent(main_window, static_cast<SDL_GLContext>(context)) == 0;
}

bool sys_gl_release_current() { return SDL_GL_MakeCurrent(main_window, nullptr) == 0; }

bool sys_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void* sys_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

void sys_swap_window()
{
	if (main_window) SDL_GL_SwapWindow(main_window);
}

void sys_show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void sys_beep()
{
	fputc('\a', stderr);
	fflush(stderr);
}

void sys_message_box(const char* title, const std::string& text)
{
	// Standard error takes the text when there is no display or the box cannot be shown.
	if (sys_is_headless() || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text.c_str(), main_window) != 0)
		fprintf(stderr, "%s\n\n%s\n", title, text.c_str());
}

std::string sys_video_error() { return SDL_GetError(); }
