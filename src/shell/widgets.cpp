#include "shell/widgets.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/sys_events.h"
#include "runtime/alert.h"
#include "shell/main_loop.h"
#include "shell/keyboard.h"
#include "shell/draw2d.h"
#include "shell/text_edit.h"
#include "textures/colour_table.h"
#include "textures/texture_table.h"

focus_state_struct focus_state;

namespace {
int key_focus = -1;        // the focused button's place in the order, -1 for none
int key_focus_drawn = 0;   // buttons that joined the order in this frame so far
int key_focus_buttons = 0; // buttons of the last whole frame
bool key_focus_pressed = false;
const int focus_mark_colour = 54;

int editing_id = 0;     // the text field whose edit is under way
text_edit_struct field; // its text, cursor and selection
size_t field_view = 0;  // the first byte of its text shown
// Keys (code | flags << 16) and typed text (key 0) for it, in the order they came, not yet read.
struct field_input_struct {
	int key;
	std::string text;
};
std::vector<field_input_struct> field_input;
const int field_text_colour = 45, field_selection_colour = 53;
const float field_margin = 7;

void draw_focus_mark(float x1, float y1, float x2, float y2)
{
	const float w = 2;
	OGL_fillrect(focus_mark_colour, 1, x1 - w, y1 - w, x2 - x1 + 2 * w, w);
	OGL_fillrect(focus_mark_colour, 1, x1 - w, y2, x2 - x1 + 2 * w, w);
	OGL_fillrect(focus_mark_colour, 1, x1 - w, y1, w, y2 - y1);
	OGL_fillrect(focus_mark_colour, 1, x2, y1, w, y2 - y1);
}

// The first line of the clipboard: a path pasted from a file manager may end in a line break.
std::string clipboard_line()
{
	std::string s = sys_clipboard_text();
	return s.substr(0, s.find_first_of("\r\n"));
}

// What the input for the field does to its edit: 1 Enter, -1 Escape, 0 neither.
int apply_field_input()
{
	int result = 0;
	for (const field_input_struct& in : field_input) {
		const int vkey = in.key & 0xFFFF, flags = in.key >> 16;
		if (in.key == 0) field.type(in.text);
		if (in.key == 0 || (flags & key_up_flag)) continue;
		if (vkey == 'V' && (flags & key_control_flag)) field.type(clipboard_line());
		else field.key(vkey, flags);
		if (vkey == QRKB_VK_RETURN || vkey == QRKB_VK_ENTER) result = 1;
		if (vkey == QRKB_VK_ESCAPE) result = -1;
		if (result) break;
	}
	field_input.clear();
	return result;
}

// The keys the field takes while it edits; the rest (Tab among them) go on to the window.
const std::vector<int> field_keys = {QRKB_VK_BACK, QRKB_VK_DELETE, QRKB_VK_LEFT, QRKB_VK_RIGHT, QRKB_VK_UP, QRKB_VK_DOWN,
                                     QRKB_VK_HOME, QRKB_VK_END, QRKB_VK_RETURN, QRKB_VK_ENTER, QRKB_VK_ESCAPE, 'A', 'V', ' '};
}

namespace {

const int interface_tex = 392;
const int installer_tex = 393;
const float interface_size = 512;
const float installer_size = 1024;

struct bar_style_struct {
	bool valid;
	float border, strip, height, s, t, shadow, centre_shift;
};

const bar_style_struct bar_styles[] = {
	{true, 10, 100, 26, 1, 487, 0, -3},   // 0 window_state.menu bar
	{true, 20, 100, 26, 102, 487, 0, -3}, // 1 heading of a window background
	{true, 10, 52, 26, 304, 486, 0, 0},   // 2 push button
	{true, 10, 52, 26, 304, 459, 0, 0},   // 3 push button, pressed
	{true, 10, 28, 16, 112, 161, 0, 0},   // 4 progress
	{true, 10, 28, 16, 83, 161, 0, 0},    // 5 progress
	{false, 0, 0, 0, 0, 0, 0, 0},
	{true, 10, 65, 24, 240, 242, 0, 0},
	{true, 7, 16, 16, 289, 219, 0, 0},
	{true, 10, 51, 26, 262, 133, 2, 0},
	{true, 26, 68, 24, 357, 488, 2, 0},
};

struct frame_style_struct {
	float s, t;
	float shadow_side, shadow_bottom, shadow_top;
	float tile;
	float side, bottom, top;
	int texture;
};

const int first_frame_style = 11;
const frame_style_struct frame_styles[] = {
	{1, 358, 9, 14, 4, 100, 35, 30, 30, interface_tex},   // 11 window background with heading
	{102, 358, 9, 14, 4, 100, 35, 30, 30, interface_tex}, // 12 window background
	{203, 358, 9, 14, 4, 100, 35, 30, 30, interface_tex},
	{304, 358, 9, 14, 4, 100, 35, 30, 30, interface_tex}, // 14 tooltip
	{405, 358, 9, 14, 4, 100, 35, 30, 30, interface_tex}, // 15 progress displays
	{1, 289, 2, 2, 2, 68, 23.8f, 20.4f, 20.4f, interface_tex},
	{70, 315, 8, 13, 2, 42, 20, 26, 14, interface_tex},   // 17 window_state.menu
	{113, 315, 8, 13, 2, 42, 14.7f, 12.6f, 12.6f, interface_tex},
	{440, 12, 6, 9, 4, 44, 15.4f, 13.2f, 13.2f, interface_tex},
	{774, 78, 1, 1, 1, 41, 14.35f, 12.3f, 12.3f, installer_tex}, // 20 installer screens
};

// Pictures of the small widgets: texel centres in the interface image.
const float check_s = 148, check_t = 187, check_ticked_t = 206;
const float list_s = 92, list_t = 132, list_selected_t = 151;
const float close_s = 129, close_t = 187, close_pressed_t = 206;
const float picture_half = 9;

// One band along an axis: its position range and the texel range it shows.
struct band_struct {
	float p0, p1, t0, t1;
};

// A fixed first border, `repeats` middle pieces (the last cut where the last border starts) and a
// fixed last border, over [start, start + length), from a strip of first + middle + last texels.
std::vector<band_struct> split_bands(float start, float length, float origin, float first, float middle,
                                     float last, int repeats)
{
	std::vector<band_struct> bands;
	const float end = start + length;
	bands.push_back({start, start + first, origin, origin + first});
	for (int i = 0; i < repeats; ++i) {
		const float p0 = start + first + i * middle;
		// A span shorter than the two borders leaves no room: the piece shrinks to nothing rather
		// than turning inside out.
		const float p1 = std::max(p0, std::min(p0 + middle, end - last));
		bands.push_back({p0, p1, origin + first, origin + first + (p1 - p0)});
	}
	const float last_t = origin + first + middle;
	bands.push_back({end - last, end, last_t, last_t + last});
	return bands;
}

int truncated(float v)
{
	return static_cast<int>(v);
}

float round_half_away(float v)
{
	return std::round(v);
}

bool menu_closed()
{
	return window_state.menu_up == -1;
}

// The label split nearest its middle, or npos when it stays on one line.
size_t label_split_point(const std::string& s)
{
	const long mid = static_cast<long>(s.size() / 2);
	size_t best = std::string::npos;
	for (size_t i = 1; i + 1 < s.size(); ++i)
		if (wrap_point(s[i]) &&
		    (best == std::string::npos || std::labs(static_cast<long>(i) - mid) < std::labs(static_cast<long>(best) - mid)))
			best = i;
	return best;
}

void draw_label_line(float x, float y, int side, const std::string& text, int color)
{
	const int just = side == 0 ? 2 : side == 1 ? 1 : 0;
	OGL_string(color, x, y, text, 0, font_prop, just);
}


} // namespace

void BTN_frame1(int type, float x_center, float y_center, float dx_control, int color)
{
	if (type < 0 || type > 10 || !bar_styles[type].valid) {
		raise_alert(0, "Bad BTN_frame1 call!", "", "", "", t_exit);
		return;
	}
	const bar_style_struct& b = bar_styles[type];
	const float xc = round_half_away(x_center);
	const float width = round_half_away(dx_control / 2) * 2 + 2 * b.shadow;
	y_center += b.centre_shift;

	OGL_setstate(1, 1, 3, alpha_blend, 9, 11);
	OGL_colour(color, 1.0f);
	texture_table.bind_ref(interface_tex, 0, 0);

	const float left = xc - width / 2;
	const float middle = b.strip - 2 * b.border;
	const int repeats = truncated((width - 2 * b.border) / middle) + 1;
	const float y0 = y_center - b.height / 2, y1 = y_center + b.height / 2;
	const float wx = window_state.win_x, wy = window_state.win_y;
	OGL_begin(GL_QUADS);
	for (const band_struct& c : split_bands(left, width, b.s, b.border, middle, b.border, repeats))
		OGL_tex_rect(wx + c.p0, wy + y0, wx + c.p1, wy + y1, c.t0 / interface_size, b.t / interface_size,
		             c.t1 / interface_size, (b.t + b.height) / interface_size);
	OGL_end();
}

void BTN_frame2(int type, float x, float y, float dx, float dy, const std::string& input_label)
{
	if (type < first_frame_style || type > 20) {
		raise_alert(0, "Bad BTN_frame2 call!", "", "", "", t_exit);
		return;
	}
	const frame_style_struct& f = frame_styles[type - first_frame_style];
	const float title_x = type == 20 ? x + 10 : x + dx / 2 - str_dx(input_label) / 2;
	const float title_y = type == 11 ? y + dy - 13 : y + dy - 16;

	const float left = x - f.shadow_side, width = dx + 2 * f.shadow_side;
	const float bottom = y - f.shadow_bottom, height = dy + f.shadow_bottom + f.shadow_top;
	const float tex_size = f.texture == installer_tex ? installer_size : interface_size;

	OGL_setstate(1, 1, 3, alpha_blend, 9, 11);
	OGL_colour(0, 1.0f);
	texture_table.bind_ref(f.texture, 0, 0);

	const float mid_dx = f.tile - 2 * f.side, mid_dy = f.tile - f.bottom - f.top;
	const int col_repeats = truncated((width - 2 * f.side) / mid_dx) + 1;
	const int row_repeats = std::max(0, truncated((height - f.bottom - f.top) / mid_dy)) + 1;
	const std::vector<band_struct> cols = split_bands(left, width, f.s, f.side, mid_dx, f.side, col_repeats);
	const std::vector<band_struct> rows = split_bands(bottom, height, f.t, f.bottom, mid_dy, f.top, row_repeats);
	const float wx = window_state.win_x, wy = window_state.win_y;
	OGL_begin(GL_QUADS);
	for (const band_struct& r : rows)
		for (const band_struct& c : cols)
			OGL_tex_rect(wx + c.p0, wy + r.p0, wx + c.p1, wy + r.p1, c.t0 / tex_size, r.t0 / tex_size,
			             c.t1 / tex_size, r.t1 / tex_size);
	OGL_end();

	const int title_color = type == 15 ? 47 : type == 11 ? 40 : 43;
	OGL_string(title_color, title_x, title_y, input_label, 0, font_prop, 0);
	if (type == 11 && is_closable_panel(window_state.top_win_now)) BTN_zap_boxes(0);
}

void BTN_fillwin(int bar, int fill_type)
{
	BTN_frame2(bar ? 11 : 12, 0, 0, window_state.win_dx, window_state.win_dy, alert_texts.win_name);
	if (fill_type == 1)
		BTN_frame1(1, window_state.win_dx * 0.5f, window_state.win_dy - 50, window_state.win_dx, 0);
	else if (fill_type != 21)
		BTN_frame2(fill_type, 10, 10, window_state.win_dx - 20, window_state.win_dy - 40, "");
}

void BTN_subwin(float tab_dy, int win_type, float x, float y, float dx, float dy, const std::string& str,
                float* x2, float* y2)
{
	if (x < 0) x = 10;
	if (y < 0) y = 10;
	if (dx < 0) dx = window_state.win_dx - 10 - x;
	if (dy < 0) dy = window_state.win_dy - 28 - y - tab_dy;
	BTN_frame2(win_type, x, y, dx, dy, str);
	if (x2) *x2 = x + dx + 10;
	if (y2) *y2 = y + dy + 10;
}

int BTN_action(float x_center, float y_center, float dx_control, int pressed, int show_press,
               const std::string& input_label, const std::string& side_label)
{
	std::string label1, label2, help;
	BTN_expand_label(input_label, &label1, &label2, &help);
	const float width = dx_control <= 0 ? str_dx(input_label) + 21 : dx_control;
	const float text_y = y_center - 3;

	BTN_frame1(2, x_center, y_center, width, 0);
	if (pressed) BTN_frame1(3, x_center, y_center, width, 0);
	BTN_util_draw_label(x_center, text_y, 1, label1, show_press == 2 && pressed);
	if (side_label != "-") OGL_string(45, x_center + width / 2 + 10, text_y + 10, side_label, 500, font_prop, 0);
	if (BTN_key_focus(x_center - width / 2, y_center - 12, x_center + width / 2, y_center + 12)) return 1;

	if (!menu_closed() || !window_state.mouse_clicked) return 0;
	if (!mouse_in_box(x_center - width / 2, y_center - 10, x_center + width / 2, y_center + 10)) return 0;
	if (!pressed && show_press) {
		// The pressed look reaches the screen before the action, which may take a while.
		BTN_frame1(3, x_center, y_center, width, 0);
		BTN_util_draw_label(x_center, text_y, 1, label1, 0);
		OGL_sbuff();
	}
	return 1;
}

int BTN_bool(float x, float y, int* var, const std::string& input_label, int is_list_sel)
{
	std::string label1, label2, help;
	BTN_expand_label(input_label, &label1, &label2, &help);
	const float s = is_list_sel ? list_s : check_s;
	BTN_util_element(x, y + 3, s, is_list_sel ? list_t : check_t, picture_half, picture_half, 0);
	if (*var)
		BTN_util_element(x, y + 3, s, is_list_sel ? list_selected_t : check_ticked_t, picture_half, picture_half, 0);
	BTN_util_draw_label(x - 12, y, 0, label1, 0);
	BTN_util_draw_label(x + 12, y, 2, label2, 0);

	if (!menu_closed() || !mouse_in_box(x - 8, y - 4, x + 8, y + 12)) return 0;
	alert_texts.help_message = help;
	if (!window_state.mouse_clicked) return 0;
	*var = *var == 0;
	return 1;
}

int BTN_is_int(float x, float y, int* var, int target, const std::string& input_label)
{
	int flag = *var == target;
	const int clicked = BTN_bool(x, y, &flag, input_label, 1);
	if (flag) *var = target;
	return clicked;
}

int BTN_zap_boxes(int pressed)
{
	const float y = window_state.win_dy - 10;
	for (float x : {16.0f, window_state.win_dx - 16}) {
		BTN_util_element(x, y, close_s, pressed ? close_pressed_t : close_t, picture_half, picture_half, 0);
		if (menu_closed() && window_state.mouse_clicked && mouse_in_box(x - picture_half, y - picture_half, x + picture_half, y + picture_half))
			return 1;
	}
	return 0;
}

void BTN_util_element(float xc, float yc, float sc, float tc, float sdx, float sdy, int color)
{
	const float s1 = (sc - sdx) / interface_size, s2 = (sc + sdx) / interface_size;
	const float t1 = (tc - sdy) / interface_size, t2 = (tc + sdy) / interface_size;
	const float x1 = xc - sdx, x2 = xc + sdx, y1 = yc - sdy, y2 = yc + sdy;
	OGL_2dquad(interface_tex, color, 1.0f, x1, y1, s1, t1, x1, y2, s1, t2, x2, y2, s2, t2, x2, y1, s2, t1, 1,
	           alpha_blend);
}

void BTN_util_draw_label(float x, float y, int side, const std::string& input_label, int is_red)
{
	if (input_label.empty()) return;
	const int color = is_red ? 81 : 43;
	if (input_label[0] == '-') {
		draw_label_line(x, y, side, input_label.substr(1), color);
		return;
	}
	const size_t split = side != 1 && input_label.size() > 12 ? label_split_point(input_label) : std::string::npos;
	if (split == std::string::npos) {
		draw_label_line(x, y, side, input_label, color);
		return;
	}
	draw_label_line(x, y + 5, side, input_label.substr(0, split), color);
	draw_label_line(x, y - 5, side, input_label.substr(split + 1), color);
}

void BTN_expand_label(const std::string& input_label, std::string* label1, std::string* label2,
                      std::string* help)
{
	const size_t brace = std::min(input_label.rfind('{'), input_label.size());
	const size_t found_bar = input_label.rfind('|');
	const size_t bar = found_bar == std::string::npos ? brace : found_bar;
	*label1 = input_label.substr(0, bar);
	*label2 = bar < brace ? input_label.substr(bar + 1, brace - bar - 1) : "";
	*help = brace + 1 < input_label.size() ? input_label.substr(brace + 1) : "";
}

void BTN_begin_focus_ring()
{
	focus_state.ring.clear();
	// A frame drawn by a nested loop before this call counts as well as one drawn after it.
	if (key_focus_drawn) key_focus_buttons = key_focus_drawn;
	key_focus_drawn = 0;
}

int BTN_key_focus(float x1, float y1, float x2, float y2)
{
	if (key_focus != key_focus_drawn++) return 0;
	draw_focus_mark(x1, y1, x2, y2);
	if (!key_focus_pressed) return 0;
	key_focus_pressed = false;
	return 1;
}

void BTN_move_key_focus(int step)
{
	const int n = std::max(1, std::max(key_focus_buttons, key_focus_drawn));
	key_focus = key_focus < 0 ? (step > 0 ? 0 : n - 1) : ((key_focus + step) % n + n) % n;
	key_focus_pressed = false;
}

bool BTN_press_key_focus()
{
	if (key_focus < 0) return false;
	key_focus_pressed = true;
	return true;
}

void BTN_clear_key_focus()
{
	key_focus = -1;
	key_focus_drawn = key_focus_buttons = 0;
	key_focus_pressed = false;
}

void BTN_unfocus_any()
{
	focus_state.id = 0;
	focus_state.window = -1;
}

int BTN_dispatch_to_focus(int charcode, int vkey, int flags)
{
	if (window_state.top_win_now == 995 || focus_state.id == 0 || focus_state.window != window_state.top_win_now) return 0;
	for (const focus_info_t& f : focus_state.ring) {
		if (f.id != focus_state.id || std::find(f.keys.begin(), f.keys.end(), vkey) == f.keys.end()) continue;
		if (f.take_key) {
			f.take_key(vkey | flags << 16);
			return 1;
		}
		*f.char_slot = charcode;
		*f.vkey_slot = vkey;
		*f.flag_slot = flags;
		return 1;
	}
	return 0;
}

void BTN_dispatch_text(const char* text)
{
	if (editing_id != 0 && focus_state.id == editing_id && focus_state.window == window_state.top_win_now) field_input.push_back({0, text});
}

void BTN_focus_text_field(int id)
{
	focus_state.id = id;
	focus_state.window = window_state.top_win_now;
}

namespace {

// Moves the field's view so that the cursor is in it; the whole text when it fits.
void follow_cursor(float width)
{
	if (OGL_shown_dx(field.text.substr(0, field.cursor)) <= width || field_view > field.cursor) field_view = 0;
	if (field_view > field.cursor) field_view = field.cursor;
	while (OGL_shown_dx(field.text.substr(field_view, field.cursor - field_view)) > width) field_view = field.after(field_view);
}

// The field's text from its view on, its selection behind it and the cursor after the letter before it.
void draw_field_edit(float x, float y1, float y2, float width)
{
	follow_cursor(width);
	std::string shown = field.text.substr(field_view);
	while (OGL_shown_dx(shown) > width) OGL_utf8_pop_back(shown);
	const auto x_of = [&](size_t i) { return x + OGL_shown_dx(field.text.substr(field_view, std::max(i, field_view) - field_view)); };
	if (field.has_selection()) {
		const float s1 = x_of(field.selection_start()), s2 = std::min(x_of(field.selection_end()), x + width);
		OGL_fillrect(field_selection_colour, 1, s1, y1 + 3, s2 - s1, y2 - y1 - 6);
	}
	OGL_string(field_text_colour, x, (y1 + y2) * 0.5f - 3, shown, 9999, font_prop, 0);
	OGL_fillrect(field_text_colour, 1, x_of(field.cursor), y1 + 3, 1, y2 - y1 - 6);
}

void end_edit()
{
	editing_id = 0;
	BTN_unfocus_any();
	sys_text_input(false, 0, 0, 0, 0);
}

// The field's box in the window's pixels, where an input method puts its own window.
void start_edit(int id, const std::string& shown, float x1, float y1, float x2, float y2)
{
	editing_id = id;
	field.start(shown);
	field_view = 0;
	field_input.clear();
	const float k = window_state.fit_scale / window_state.pix_per_point;
	sys_text_input(true, int((window_state.fit_x + (window_state.win_x + x1) * window_state.fit_scale) / window_state.pix_per_point),
	               int((window_state.pix_dy - window_state.fit_y - (window_state.win_y + y2) * window_state.fit_scale) / window_state.pix_per_point),
	               int((x2 - x1) * k), int((y2 - y1) * k));
}

} // namespace

int BTN_text_field(int id, float x1, float y1, float x2, float y2, std::string* text, const std::string& shown)
{
	static int focus_seen = -1; // the keyboard focus when the field last looked
	const int place = key_focus_drawn++; // in the Tab order between the buttons drawn before and after it
	const bool arrived = key_focus == place && (focus_seen != place || key_focus_pressed);
	focus_seen = key_focus;
	const bool mine = focus_state.id == id && focus_state.window == window_state.top_win_now;
	const float text_dx = x2 - x1 - 2 * field_margin, text_y = (y1 + y2) * 0.5f - 3;
	if (menu_closed() && window_state.mouse_clicked && mouse_in_box(x1, y1, x2, y2)) {
		BTN_focus_text_field(id); // a click in it while editing goes on with the edit
	} else if (editing_id == id && !mine) { // a click elsewhere drops the edit, and the keyboard's focus
		if (key_focus == place) key_focus = -1;
		end_edit();
	} else if (editing_id == id && key_focus != place) { // Tab left it
		*text = field.text;
		end_edit();
		OGL_string(field_text_colour, x1 + field_margin, text_y, OGL_fit_text(shown, text_dx), 9999, font_prop, 0);
		return *text != shown;
	} else if (arrived) { // Tab, or Space or Enter on it
		key_focus_pressed = false;
		BTN_focus_text_field(id);
	}
	if (focus_state.id != id || focus_state.window != window_state.top_win_now) {
		if (key_focus == place) draw_focus_mark(x1, y1, x2, y2);
		OGL_string(field_text_colour, x1 + field_margin, text_y, OGL_fit_text(shown, text_dx), 9999, font_prop, 0);
		return 0;
	}
	focus_seen = key_focus = place;
	if (editing_id != id) start_edit(id, shown, x1, y1, x2, y2);
	focus_state.ring.push_back({id, nullptr, nullptr, nullptr, field_keys, [](int k) { field_input.push_back({k, ""}); }});
	const int result = apply_field_input();
	*text = field.text;
	draw_focus_mark(x1, y1, x2, y2);
	draw_field_edit(x1 + field_margin, y1, y2, text_dx);
	if (result) end_edit();
	return result;
}
