#pragma once
// The size of the window on the desktop: as large as the usable area (less the panels and docks) takes
// it once the window manager's frame is added, the interface's shape kept, and the least size at which
// its text stays readable.

struct window_fit_struct {
	int w = 0, h = 0;         // the window's inside, in points
	int min_w = 0, min_h = 0; // the least it may be made
};

// The least interface scale at which text stays readable on a desktop of scale 1 (96 dots an inch); a
// denser desktop needs as many times more.
constexpr float readable_scale = 0.7f;

// An interface of iw x ih units on a usable area of uw x uh points whose window manager adds frame_w
// and frame_h points of frame (both sides together), at the desktop's scale. The least size is never
// larger than what fits.
window_fit_struct window_fit(int iw, int ih, int uw, int uh, int frame_w, int frame_h, float desktop_scale);
// The frame a window manager draws at the desktop's scale, in points, until the real one is known:
// a title bar and thin borders.
void window_frame_guess(float desktop_scale, int& frame_w, int& frame_h);
