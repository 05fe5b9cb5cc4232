#pragma once
// The window, its OpenGL context, the display mode, the cursor and the system message box (SDL2).
// Without a display SDL's offscreen driver is used, which still gives real OpenGL through EGL.
#include <string>

bool sys_video_init();  // false when SDL cannot start video
bool sys_events_init(); // events alone, for a program without a window: SIGINT and SIGTERM still end it
bool sys_is_headless(); // no display: offscreen windows, message boxes go to standard error
void sys_video_quit();

bool sys_display_mode(int& w, int& h, int& bits); // the current mode of the first display
bool sys_display_mode_at(int index, int& w, int& h, int& bits);
bool sys_switch_display_mode(int w, int h, int bits); // the window then covers the display in that mode
void sys_restore_display_mode();

// Null on failure. A bordered window may be resized, and on a high-density display its drawable has
// more pixels than its size in points.
void* sys_create_window(const char* title, int w, int h, bool bordered);
bool sys_usable_desktop(int& w, int& h);          // the first display less its panels and docks, in points
// The frame the window manager put around the window (title bar and borders), in points; false while it
// is not known (no window manager, or not yet).
bool sys_window_frame(void* window, int& top, int& left, int& bottom, int& right);
// Gives the window its size and least size, and places it in the middle of the usable desktop with its
// frame (top and left: the frame's, as sys_window_frame gives them).
void sys_place_window(void* window, int w, int h, int min_w, int min_h, int frame_top, int frame_left, int frame_w, int frame_h);
// How many times larger than at 96 dots an inch the desktop draws: GDK_SCALE (times GDK_DPI_SCALE), else
// the X resource Xft.dpi, else the display's own dots an inch; 1 when nothing says.
float sys_desktop_scale();
// The X server's resources, as xrdb lists them; empty where there is no X server.
std::string sys_x_resources();
// The same from what the desktop gives: GDK_SCALE and GDK_DPI_SCALE (null when unset), the X resources
// (as xrdb lists them) and the display's dots an inch (0 when unknown).
float sys_scale_from(const char* gdk_scale, const char* gdk_dpi_scale, const std::string& resources, float display_dpi);
void sys_window_pixels(int& w, int& h, float& per_point); // the drawable, and its pixels per point of the window
void sys_show_window(void* window);
void sys_destroy_window(void* window);
void* sys_create_gl_context(void* window, int colour_bits, int depth_bits); // current on success
void* sys_create_shared_gl_context(void* window);                           // shares textures with the current one
void sys_delete_gl_context(void* context);
bool sys_gl_make_current(void* context);
bool sys_gl_release_current();
bool sys_set_swap_interval(int interval);
void* sys_gl_proc(const char* name);
void sys_swap_window();

void sys_show_cursor(bool show);
void sys_beep();
void sys_message_box(const char* title, const std::string& text);
std::string sys_video_error();
