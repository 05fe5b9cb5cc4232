/*
 * Works out the window's size and least size from the interface size, the usable desktop area, the
 * frame and the desktop scale.
 */
#include "shell/window_fit.h"

#include <algorithm>
#include <cmath>

window_fit_struct window_fit(int iw, int ih, int uw, int uh, int frame_w, int frame_h, float desktop_scale)
{
	const float room = std::min(float(uw - frame_w) / float(iw), float(uh - frame_h) / float(ih));
	// A frame as large as the usable area leaves room at or below 0, and the interface falls back
	// to scale 1.
	const float scale = room > 0 ? room : 1;
	// For scale 1.5 on desktop scale 2: min(1.5, 0.7 * 2) gives 1.4.
	const float least = std::min(scale, readable_scale * std::max(1.0f, desktop_scale));
	window_fit_struct fit;
	fit.w = int(std::floor(iw * scale));
	fit.h = int(std::floor(ih * scale));
	fit.min_w = int(std::floor(iw * least));
	fit.min_h = int(std::floor(ih * least));
	return fit;
}

void window_frame_guess(float desktop_scale, int& frame_w, int& frame_h)
{
	const float s = std::max(1.0f, desktop_scale);
	// At desktop scale 1.5: frame_w is 6 and frame_h is lround(45 + 3), or 48.
	frame_w = int(std::lround(2 * 2 * s));
	frame_h = int(std::lround(30 * s + 2 * s));
}
