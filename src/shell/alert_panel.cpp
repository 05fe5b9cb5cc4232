/*
 * Draws one frame of the alert panel. The shell's modal loop calls it each frame until it returns
 * true.
 */
#include "shell/alert_panel.h"

#include "runtime/alert.h"
#include "shell/widgets.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"

namespace {
// Heights of the four lines from the top one down, in window units.
const float line_y[4] = {205, 165, 125, 85};
const float where_y = 45;
const float button_y = 18;
const int text_color = 43;
const int ok_text = 602;
}

bool shell_alert_panel(const std::string& s1, const std::string& s2, const std::string& s3, const std::string& s4,
                        int type, const std::string& where)
{
	OGL_plot_back_col();
	BTN_fillwin(1, 21);
	BTN_subwin(0, 13, -1, 35, -1, -1, "");
	const float mid = window_state.win_dx * 0.5f, wrap = window_state.win_dx * 0.9f;
	const std::string* lines[4] = {&s1, &s2, &s3, &s4};
	for (int i = 0; i < 4; ++i) OGL_string(text_color, mid, line_y[i], *lines[i], wrap, font_prop, 1);
	if (type == t_exit) OGL_string(text_color, mid, where_y, where, wrap, font_prop, 1);
	const int clicked = BTN_action(mid, button_y, 0, 0, 1, alert_texts.text[ok_text], "-");
	// Escape answers the panel too, not only OK and Enter.
	return clicked || window_state.return_hit || window_state.escape_hit;
}
