// The window's size on the desktop: it fits the usable area with the window manager's frame, keeps the
// interface's shape, and has a least size at which its text stays readable, larger on a denser desktop.
#include <gtest/gtest.h>

#include "platform/sys_video.h"
#include "shell/window_fit.h"

namespace {

TEST(window_fit, the_window_and_its_frame_fit_the_usable_desktop)
{
	struct case_struct {
		const char* what;
		int uw, uh, frame_w, frame_h;
		float scale;
		int w, h, min_w, min_h;
	} cases[] = {
		{"800 x 600 less a panel of 30, a title bar of 20 and borders", 800, 570, 2, 25, 1, 726, 545, 716, 537},
		{"1366 x 768 with a title bar", 1366, 768, 2, 25, 1, 990, 743, 716, 537},
		{"1920 x 1080 at Xft.dpi 192: a title bar of 52, readable at twice the size", 1920, 1040, 4, 56, 2, 1312, 984, 1312, 984},
		{"3840 x 2160 at scale 1", 3840, 2120, 2, 25, 1, 2793, 2095, 716, 537},
		{"a screen too small for the least size: that is what fits", 640, 480, 2, 25, 1, 606, 455, 606, 455},
	};
	for (const case_struct& c : cases) {
		// 1024 x 768 is the interface's shape. Case 1: 570 - 25 = 545 high, 545 * 4 / 3 = 726.67,
		// so 726 wide. Case 2: 768 - 25 = 743, so 990. On the 640 x 480 screen the fit is 606 x
		// 455, below the 716 x 537 least size, so that fit becomes the least size. At scale 2 the
		// least size also ends up equal to the fit of 1312 x 984.
		const window_fit_struct fit = window_fit(1024, 768, c.uw, c.uh, c.frame_w, c.frame_h, c.scale);
		EXPECT_EQ(fit.w, c.w) << c.what;
		EXPECT_EQ(fit.h, c.h) << c.what;
		EXPECT_LE(fit.w + c.frame_w, c.uw) << c.what;
		EXPECT_LE(fit.h + c.frame_h, c.uh) << c.what;
		// Rounding may move the width off the exact 4:3 shape by at most 2.
		EXPECT_NEAR(fit.w * 768.0 / fit.h, 1024, 2) << c.what;
		EXPECT_EQ(fit.min_w, c.min_w) << c.what;
		EXPECT_EQ(fit.min_h, c.min_h) << c.what;
	}
}

TEST(window_fit, the_frame_is_guessed_larger_on_a_denser_desktop)
{
	int w1, h1, w2, h2;
	// At scale 2 both guessed frame sizes are exactly double those at scale 1, and a scale-1 title
	// bar is at least 20 high.
	window_frame_guess(1, w1, h1);
	window_frame_guess(2, w2, h2);
	EXPECT_GE(h1, 20);
	EXPECT_EQ(h2, 2 * h1);
	EXPECT_EQ(w2, 2 * w1);
}

TEST(sys_scale_from, gdk_scale_then_xft_dpi_then_the_display)
{
	struct case_struct {
		const char *gdk, *gdk_dpi, *resources;
		float display_dpi, scale;
	} cases[] = {
		{nullptr, nullptr, "", 0, 1},
		{nullptr, nullptr, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 0, 2},
		{nullptr, nullptr, "Xft.dpi:\t144\n", 96, 1.5f},
		{nullptr, nullptr, "Xcursor.size:\t24\n", 192, 2},
		{"2", nullptr, "Xft.dpi:\t96\n", 96, 2},
		{"2", "0.5", "", 0, 1},
		{"2", "1.5", "", 0, 3},
		{"0", nullptr, "", 0, 1},
		{nullptr, nullptr, "Xft.dpi:\t72\n", 0, 1}, // never below 1
		{nullptr, nullptr, "", 5000, 1},           // a display that reports nonsense
	};
	for (const case_struct& c : cases)
		EXPECT_FLOAT_EQ(sys_scale_from(c.gdk, c.gdk_dpi, c.resources, c.display_dpi), c.scale) << (c.gdk ? c.gdk : "-") << " " << c.resources << " " << c.display_dpi;
}

} // namespace
