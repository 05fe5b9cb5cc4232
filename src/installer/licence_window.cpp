/*
 * Draws the installer's buttons and icons as quads cut from one picture, formats sizes, and runs
 * the licence and modified-file windows. Each window is a loop of shell_frame calls that lasts
 * until a button or Escape moves to window 0 or the application closes, and the reply is read
 * afterwards.
 */
#include "installer/licence_window.h"
#include "installer/screens.h"

#include <cmath>
#include <cstdio>

#include "installer/core/choose.h"
#include "installer/unattended.h"
#include "runtime/cmdline.h"
#include "shell/widgets.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"
#include "textures/colour_table.h"

// The picture and the colour slot that every interface_rect quad uses; picture_size turns pixel
// positions in the picture into texture coordinates.
static const int installer_picture = 393;
static const int button_tint = 103;
static const float picture_size = 1024.0f;

int interface_rect(float x, float y, float s, float t, float w, float h, int hot, int tint)
{
	// The shared slot is set back to white on each call, so one button's tint never carries over
	// to the next.
	colour_table.assign(button_tint, 1, 1, 1);
	if (tint == 1) colour_table.assign(button_tint, 0.8f, 1.0f, 0.8f);
	// A button that cannot be pressed is greyed and faded, not only tinted: a tint alone is lost on
	// many eyes.
	if (tint == 2) colour_table.assign(button_tint, 0.75f, 0.7f, 0.7f);
	const float alpha = tint == 2 ? 0.45f : 1.0f;
	bool inside = mouse_in_box(x, y, x + w, y + h);
	// Hovering shows the frame h+1 pixels up in the picture, and dragging shows the one 2(h+1) up:
	// with h = 22 and t = 166 that is t = 143 or 120.
	if (hot && inside) t -= window_state.now_dragging ? 2 * (h + 1) : h + 1;
	const float k = 1.0f / picture_size;
	OGL_2dquad(installer_picture, button_tint, alpha, x, y, s * k, t * k, x, y + h, s * k, (t + h) * k, x + w, y + h,
	           (s + w) * k, (t + h) * k, x + w, y, (s + w) * k, t * k, 1, 5);
	// A button that holds keyboard focus counts as pressed just as a click inside it does.
	const int keyed = hot ? BTN_key_focus(x, y, x + w, y + h) : 0;
	return ((window_state.mouse_clicked && inside) || keyed) ? 1 : 0;
}

// Icons are 64-pixel squares, 8 to a row, starting at y 66: n = 10 gives s = 128 and t = 130.
void interface_icon(float x, float y, int n) { interface_rect(x, y, float((n % 8) * 64), float((n / 8) * 64 + 66), 64, 64, 0, 0); }

std::string one_decimal(double v, int width)
{
	// The sign is taken off after rounding so that % 10 gives a digit: -1.25 gives -12.5, which
	// rounds to -13 and prints "-1.3".
	long long tenths = std::llround(v * 10.0);
	bool negative = tenths < 0;
	if (negative) tenths = -tenths;
	std::string whole = std::to_string(tenths / 10);
	if (negative) whole = "-" + whole;
	while (int(whole.size()) < width) whole = " " + whole;
	return whole + "." + char('0' + tenths % 10);
}

void set_size_str(float kb, std::string& out)
{
	// Kilobytes become megabytes at a factor of 1000: 1500000 becomes 1500, which is not below
	// 1000, so the text is "1.5 Gig".
	double v = kb * 0.001;
	out = v < 1000 ? one_decimal(v, 0) + " Meg" : one_decimal(v * 0.001, 0) + " Gig";
}

static void draw_licence()
{
	OGL_plot_back_col();
	BTN_fillwin(1, 21);
	BTN_subwin(0, 16, -1, 50, -1, -1, "", nullptr, nullptr);
	OGL_string(46, 20, 250, "You may use Velmora for any purpose you like.", 400, 100, 0);
	OGL_string(46, 20, 230, "You agree not to make copies of Velmora for anyone else.", 400, 100, 0);
	OGL_string(46, 20, 210, "You agree not to pass on the artwork of Velmora, or anything made from it, without the permission of Quorvik.", 400, 100, 0);
	// Declining, by the button or by Escape, records 0 and leaves the licence window.
	if (interface_rect(300, 10, 832, 166, 85, 22, 1, 1) || window_state.escape_hit) { // Escape declines
		screen_state.agreed = 0;
		shell_start_window(0, 0);
	}
	if (interface_rect(400, 10, 918, 166, 59, 22, 1, 1)) {
		screen_state.agreed = 1;
		shell_start_window(0, 0);
	}
}

int handle_EULA()
{
	// An acceptance given once holds for the rest of the run, so the window is not shown again.
	if (screen_state.agreed == 1) return 1;
	// With nobody at the screen the licence counts as accepted only when the command line says so.
	if (unattended_running()) return screen_state.agreed = cmdline.has_option("--accept_eula");
	shell_start_window(1, 0);
	while (window_state.top_win_now == 1 && !window_state.app_done) shell_frame(draw_licence);
	return screen_state.agreed;
}

int ask_in_question_window(const std::string& dest_path_exp, int is_gone)
{
	struct button_struct {
		float x, y, dx;
		const char* keep_text;
		const char* gone_text;
		int reply;
	};
	static const button_struct buttons[] = {
		{100, 53, 170, "OVERWRITE THE OLD FILE", "DELETE THE OLD FILE", select_replace},
		{100, 28, 170, "KEEP THE OLD FILE", "KEEP THE OLD FILE", select_keep},
		{345, 53, 280, "OVERWRITE EVERY OLD FILE IN THIS DIRECTORY", "DELETE EVERY OLD FILE IN THIS DIRECTORY", select_replace_folder},
		{345, 28, 280, "KEEP EVERY OLD FILE IN THIS DIRECTORY", "KEEP EVERY OLD FILE IN THIS DIRECTORY", select_keep_folder},
		{625, 28, 220, "CANCEL THE WHOLE INSTALLATION!", "CANCEL THE WHOLE INSTALLATION!", select_cancel},
	};
	int reply = select_cancel; // also when the window is closed otherwise, or Escape is pressed
	const auto draw_question = [&] {
		OGL_plot_back_col();
		BTN_fillwin(1, 21);
		BTN_subwin(0, 13, -1, -1, -1, -1, "", nullptr, nullptr);
		float w = window_state.win_dx - 40;
		OGL_string(46, 20, 106, is_gone ? "I am about to DELETE:" : "I am about to install:", w, 100, 0);
		OGL_string(46, 20, 93, dest_path_exp, w, 100, 0);
		OGL_string(46, 20, 80,
		           is_gone ? "because we no longer use this file, but it appears you have modified it. What to do?"
		                   : "but it appears you have modified this file. What to do?",
		           w, 100, 0);
		for (const button_struct& b : buttons) {
			if (!BTN_action(b.x, b.y, b.dx, 0, 1, is_gone ? b.gone_text : b.keep_text, "-")) continue;
			reply = b.reply;
			return shell_start_window(0, 0);
		}
		if (window_state.escape_hit) shell_start_window(0, 0);
	};
	shell_start_window(997, 0);
	while (window_state.top_win_now == 997 && !window_state.app_done) shell_frame(draw_question);
	// When the loop ended because the application closed, the question window is put away before
	// the reply goes back.
	if (window_state.top_win_now == 997) shell_start_window(0, 0);
	return reply;
}
