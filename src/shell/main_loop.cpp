#include "shell/main_loop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/sys_events.h"
#include "platform/sys_video.h"
#include "runtime/worker_pool.h"
#include "runtime/alert.h"
#include "runtime/frame_clock.h"
#include "shell/widgets.h"
#include "shell/startup.h"
#include "shell/keyboard.h"
#include "shell/draw2d.h"
#include "textures/colour_table.h"
#include "textures/texture_table.h"

window_state_class window_state;
void (*shell_frame_hook)() = nullptr;
void (*shell_app_update)() = nullptr;

static const int popup_slot = 1519;

struct top_win_struct {
	int id;
	int title_entry; // -1: the fixed title below
	const char* title;
	float dx, dy;
};

static const top_win_struct top_windows[] = {
	{1, -1, "EULA", 500, 300},   {2, -1, "Prefs", 600, 380},  {993, -1, "Livery", 561, 474},
	{994, 612, "", 600, 300},    {995, 600, "", 420, 250},    {996, 601, "", 300, 166},
	{997, 601, "", 760, 146},    {998, 613, "", 561, 474},    {999, 76, "", 330, 474},
};

void shell_handle_event(const sys_event_struct& ev)
{
	switch (ev.type) {
	case sys_ev_create: window_state.window_created = 1; break;
	case sys_ev_paint: shell_start_window(window_state.top_win_now, 0); break;
	case sys_ev_close: window_state.app_done = 1; break;
	case sys_ev_key_down:
		keys.handle_key_raw(ev);
		window_state.key_hit = 1;
		window_state.any_key_is_down = 1;
		break;
	case sys_ev_key_up:
		window_state.any_key_is_down = 0;
		keys.handle_key_raw(ev);
		break;
	case sys_ev_mouse_move:
		window_state.mx = (ev.x * window_state.pix_per_point - window_state.fit_x) / window_state.fit_scale / window_state.xy_scale_now;
		window_state.my = (window_state.pix_dy - ev.y * window_state.pix_per_point - window_state.fit_y) / window_state.fit_scale / window_state.xy_scale_now;
		window_state.top_win_mouse = window_state.top_win_cmnd;
		window_state.mx -= window_state.win_x;
		window_state.my -= window_state.win_y;
		break;
	case sys_ev_button_down:
		window_state.mouse_clicked = 1;
		window_state.input_acts = 1;
		shell_handle_click(0);
		break;
	case sys_ev_button_up: window_state.mouse_lifted = 1; break;
	case sys_ev_wheel: window_state.mouse_wheel += ev.wheel / 120; break;
	case sys_ev_hide:
		window_state.win_hidden = 1;
		OGL_draw_nothing(true);
		break;
	case sys_ev_show:
		window_state.win_hidden = 0;
		OGL_draw_nothing(false);
		break;
	case sys_ev_size: OGL_fit_interface(); break;
	case sys_ev_text: BTN_dispatch_text(ev.text); break;
	}
}

// Centres a panel of size `size` on a surface of `res` pixels; a panel larger than the surface sits at 0.
static float centre_origin(int res, float size)
{
	float h = (res - size * window_state.xy_scale_now) * 0.5f;
	float n = std::round(h);
	float origin = std::trunc(n / window_state.xy_scale_now);
	return origin > 0 ? origin : 0;
}

void shell_start_window(int top_win_new, int)
{
	window_state.plot_init_lights = 1;
	mouse_help_per_wind(top_win_new);
	OGL_viewport_2d();
	window_state.win_dx = float(window_state.x_res_now);
	window_state.win_dy = float(window_state.y_res_now);
	window_state.is_modal = 0;
	for (const top_win_struct& t : top_windows) {
		if (t.id != top_win_new) continue;
		alert_texts.win_name = t.title_entry < 0 ? t.title : alert_texts.text[t.title_entry];
		window_state.win_dx = t.dx;
		window_state.win_dy = t.dy;
		window_state.is_modal = 1;
	}
	// A repaint opens the same window again; only another window starts unfocused, its edits dropped, and
	// is shown at once, before it takes any input.
	if (top_win_new != window_state.top_win_now) {
		BTN_unfocus_any();
		BTN_clear_key_focus();
		window_state.fresh_window = 1;
		shell_want_frame_within(0);
	}
	window_state.menu_up = -1;
	window_state.top_win_now = window_state.top_win_cmnd = top_win_new;
	window_state.win_x = centre_origin(window_state.x_res_now, window_state.win_dx);
	window_state.win_y = centre_origin(window_state.y_res_now, window_state.win_dy);
	window_state.now_dragging = window_state.mouse_clicked = window_state.mouse_wheel = 0;
	if (window_state.menu.size() > popup_slot) window_state.menu[popup_slot].menux1 = window_state.menu[popup_slot].menuy1 = window_state.menu[popup_slot].menux2 = window_state.menu[popup_slot].menuy2 = -1;
}

bool mouse_in_box(float x1, float y1, float x2, float y2)
{
	return x1 <= window_state.mx && window_state.mx <= x2 && y1 <= window_state.my && window_state.my <= y2;
}

bool is_closable_panel(int win) { return win != 0 && !(win >= 995 && win <= 999); }

static bool route_to_menu_titles()
{
	for (int i = 0; i < popup_slot && i < int(window_state.menu.size()); ++i) {
		const menu_struct& m = window_state.menu[i];
		if (m.menu_prnt != -1 && m.menu_prnt != window_state.menu_up) continue;
		if (!mouse_in_box(m.menux1, m.menuy1, m.menux2, m.menuy2)) continue;
		window_state.menu_up = (window_state.menu_up == i) ? -1 : i;
		window_state.mouse_clicked = 0;
		return true;
	}
	return false;
}

static bool route_to_menu_items()
{
	if (window_state.menu_up < 0 || window_state.menu_up >= int(window_state.menu.size())) return false;
	const std::vector<item_struct>& items = window_state.menu[window_state.menu_up].item;
	for (size_t k = 0; k < items.size(); ++k) {
		const item_struct& it = items[k];
		if (it.item_name.empty() || it.item_name[0] == '-' || it.item_name[0] == '=') continue;
		if (!mouse_in_box(it.itemx1, it.itemy1, it.itemx2, it.itemy2)) continue;
		if (window_state.menu_up == popup_slot) {
			window_state.popup_menu_select = int(k);
			window_state.select_popup_code = window_state.active_popup_code;
			window_state.active_popup_code = 0;
		} else {
			APP_handlemenu(it.item_code);
		}
		window_state.menu_up = -1;
		window_state.mouse_clicked = 0;
		return true;
	}
	return false;
}

void shell_handle_click(int enter_close)
{
	if (is_closable_panel(window_state.top_win_now)) {
		bool in_left = mouse_in_box(0, window_state.win_dy - 20, 25, window_state.win_dy);
		bool in_right = mouse_in_box(window_state.win_dx - 25, window_state.win_dy - 20, window_state.win_dx, window_state.win_dy);
		if (enter_close || in_left || in_right) {
			BTN_zap_boxes(1);
			OGL_sbuff();
			window_state.return_hit = 0;
			shell_start_window(0, 0);
			return;
		}
	}
	if (window_state.top_win_now == 0 && route_to_menu_titles()) return;
	if (route_to_menu_items()) return;
	window_state.menu_up = -1;
}

void shell_clear_menus(int level)
{
	if (level != 1) return;
	window_state.menu.assign(popup_slot + 1, menu_struct());
}

void APP_handlemenu(int) {}

float menu_dx(const std::string& s)
{
	return window_state.lang == 6 ? 8.0f * float(s.size()) : str_dx(s);
}

// The installer defines no menus, so an empty table draws nothing; the bar and items appear only for
// menus that exist.
void standard_gui()
{
	if (window_state.menu_up < 0 || window_state.menu_up >= int(window_state.menu.size()) || window_state.menu[window_state.menu_up].menu_name.empty()) return;
	if (window_state.menu_up != popup_slot) BTN_frame1(0, window_state.x_res_now * 0.5f, window_state.y_res_now - 9.0f, float(window_state.x_res_now), 0);
}

static void draw_tooltip()
{
	const std::string& text = alert_texts.help_message;
	float h = float((int(text.size()) / 50) * 10 + 20);
	h = h < 60 ? 60 : (h > 300 ? 300 : h);
	float x = window_state.mx - 415;
	if (x < 10 - window_state.win_x) x = 10 - window_state.win_x;
	if (x > window_state.x_res_now - 10 - window_state.win_x - 400) x = window_state.x_res_now - 10 - window_state.win_x - 400;
	float y = window_state.my + 15;
	if (y < 10 - window_state.win_y) y = 10 - window_state.win_y;
	if (y > window_state.y_res_now - 20 - window_state.win_y - h) y = window_state.y_res_now - 20 - window_state.win_y - h;
	BTN_frame2(14, x - 10, y - 10, 420, h + 20, "");
	OGL_string(47, x + 3, y + h - 10, text, 394, 100, 0);
}

// What the shell times by itself needs a frame when its moment comes, input or not.
static void want_timed_frames(float since_move)
{
	if (!alert_texts.help_message.empty() && since_move <= 1.0f) shell_want_frame_within(1.02f - since_move);
	if (window_state.top_win_now == 0 && since_move < 10.0f && !window_state.win_hidden) shell_want_frame_within(10.02f - since_move);
	if (window_state.now_dragging || window_state.any_key_is_down) shell_want_frame_within(0.03f);
}

void mouse_help_per_wind(int top_win_new)
{
	float t = frame_clock.real_time;
	want_timed_frames(t - window_state.m_move_time);
	if (!alert_texts.help_message.empty() && t - window_state.m_move_time > 1.0f) draw_tooltip();
	alert_texts.help_message.clear();
	frame_clock.profile_chart("help", 0);
	if (t - window_state.m_move_time >= 10.0f && window_state.top_win_now == 0) window_state.cursor_type = 2;
	if (top_win_new >= 993 && top_win_new <= 999) window_state.cursor_type = 0;
	if (window_state.cursor_type > 1 && window_state.mouse_showing) {
		sys_show_cursor(false);
		window_state.mouse_showing = 0;
	}
	if (window_state.cursor_type < 2 && !window_state.mouse_showing) {
		sys_show_cursor(true);
		window_state.mouse_showing = 1;
	}
}

// Drains the window's messages through the window procedure; true when there was at least one. A
// message that presses something ends the drain: what comes after it belongs to what the press leads
// to (a window it opens), and is taken in the next frame. A window not shown yet takes no input.
static bool drain_messages()
{
	if (window_state.fresh_window) return false;
	bool any = false;
	sys_event_struct ev;
	sys_gather_events();
	while (!window_state.input_acts && sys_peek_event(ev)) {
		shell_handle_event(ev);
		any = true;
	}
	return any;
}

static void report_texture_failures()
{
	static const char* const line3 = "Please see the log.txt file for a detailed list of missing files.";
	if (texture_table.has_scene_load_fail()) {
		raise_alert(0, "Some scenery textures could not be loaded.",
		               "This may be an installation problem or you may have a damaged add-on scenery package.", line3, "",
		               t_alert);
		texture_table.mute_scene_load_fail();
	}
	if (texture_table.has_plane_load_fail()) {
		raise_alert(0, "Some textures for the aircraft you selected could not be loaded.",
		               "This may be an installation problem or you may have a damaged add-on aircraft package.", line3, "",
		               t_alert);
		texture_table.mute_plane_load_fail();
	}
	if (texture_table.has_instl_load_fail()) {
		raise_alert(0, "Some textures could not be loaded.",
		               "This may be an installation problem.  Run the installer/updater again to get these missing textures.",
		               line3, "", t_alert);
		texture_table.mute_instl_load_fail();
	}
}

// Sliding along the window_state.menu bar while a window_state.menu is open switches to the window_state.menu under the mouse.
static void follow_menu_hover()
{
	if (window_state.menu_up < 0) return;
	for (int i = 0; i < popup_slot && i < int(window_state.menu.size()); ++i) {
		const menu_struct& m = window_state.menu[i];
		if (i == window_state.menu_up || m.menu_prnt != -1 || m.menu_name.empty()) continue;
		if (mouse_in_box(m.menux1, m.menuy1, m.menux2, m.menuy2)) {
			shell_handle_click(0);
			return;
		}
	}
}

static const float click_window = 0.25f;

static const uint64_t idle_frame_gap = 2000000, hidden_frame_gap = 10000000; // microseconds
static uint64_t frame_due = 0; // the next frame starts by then, input or not
static bool work_asked = false;   // work that moves on its own asked for the next frame soon
static bool must_show = false;    // the next frame is shown whatever asked for it: something changed
static uint64_t shown_signature = 0;
static const float soon = 0.1f;   // seconds: a frame asked for within this is one of moving work

void shell_want_frame_within(float seconds)
{
	uint64_t due = frame_clock_class::microsecs_tot() + uint64_t(std::max(0.0f, seconds) * 1e6f);
	frame_due = std::min(frame_due, due);
	if (seconds < soon) work_asked = true;
}

// Milliseconds the frame may wait for input before it is due; the alert panel waits even where frames
// otherwise follow each other at once.
static int allowed_wait_ms()
{
	if (window_state.use_max_cpu && window_state.top_win_now != 995) return 0;
	uint64_t now = frame_clock_class::microsecs_tot();
	return frame_due > now ? int((frame_due - now + 999) / 1000) : 0;
}

void shell_update_clock()
{
	static float last_mx = 999.0f, last_my = 999.0f;
	frame_clock.xtim_update();
	const float t = frame_clock.real_time;
	window_state.delay_dragging = (window_state.now_dragging && t > window_state.m_down_time + click_window) ? 1 : 0;
	window_state.mouse_double_clicked = (window_state.mouse_clicked && t < window_state.m_down_time + click_window) ? 1 : 0;
	window_state.mouse_did_click = (window_state.mouse_lifted && t < window_state.m_down_time + click_window) ? 1 : 0;
	if (window_state.mouse_clicked) {
		window_state.now_dragging = 1;
		window_state.m_move_time = window_state.m_down_time = t;
		BTN_unfocus_any();
	}
	if (window_state.mouse_lifted) {
		window_state.now_dragging = 0;
		window_state.delay_dragging = 0;
	}
	if (std::fabs(window_state.mx - last_mx) > 0.5f || std::fabs(window_state.my - last_my) > 0.5f) window_state.m_move_time = t;
	last_mx = window_state.mx;
	last_my = window_state.my;
	colour_table.set_pulse_colors(t);
}

void shell_frame(const std::function<void()>& draw_panel)
{
	frame_clock.profile_chart("init", 0);
	window_state.return_hit = window_state.escape_hit = window_state.delete_hit = 0;
	window_state.mouse_clicked = window_state.mouse_lifted = window_state.key_hit = 0;
	window_state.input_acts = 0;
	if (window_state.top_win_now == -1) window_state.top_win_now = 0;
	if (!window_state.win_started) {
		window_state.win_started = 1;
		shell_start_window(window_state.top_win_now, 0);
	}
	frame_clock.profile_chart("startwin", 0);
	int wait_ms = allowed_wait_ms();
	frame_clock.profile_chart("event1", 0);
	bool handled = drain_messages();
	frame_clock.profile_chart("event2", 0);
	if (!handled && wait_ms > 0) {
		sys_wait_event(wait_ms);
		frame_clock.profile_chart("event3", 0);
		handled = drain_messages();
		frame_clock.profile_chart("event4", 0);
	}
	// A frame that neither input nor moving work asked for (the idle frame, a timed one) draws only to
	// learn whether anything changed, with nothing rasterised: it is shown by the next frame if it did.
	const bool probe = !handled && !std::exchange(work_asked, false) && !std::exchange(must_show, false) && !window_state.fresh_window;
	frame_clock.profile_chart("event", 0);
	frame_due = frame_clock_class::microsecs_tot() + (window_state.win_hidden ? hidden_frame_gap : idle_frame_gap);
	frame_clock.profile_chart("netlist", 0);
	if (window_state.top_win_now == 0) {
		THREAD_check_exception(1);
		report_texture_failures();
	}
	shell_update_clock();
	keys.run_repeat_keys();
	window_state.cursor_type = 0;
	follow_menu_hover();
	frame_clock.profile_chart("menu", 0);
	BTN_begin_focus_ring();
	// A panel closed by this frame's input (its close box, Enter) leaves nothing to draw here: its loop
	// ends, and the window beneath is drawn by the frame after.
	const bool drawn = draw_panel ? window_state.is_modal != 0 : true;
	const int drawing = window_state.top_win_now;
	OGL_take_signature();
	OGL_draw_nothing(probe || window_state.win_hidden);
	if (draw_panel && drawn) draw_panel();
	if (!draw_panel && window_state.is_modal == 0 && shell_app_update) shell_app_update();
	mouse_help_per_wind(window_state.top_win_now);
	standard_gui();
	if (shell_frame_hook) shell_frame_hook();
	const uint64_t signature = OGL_take_signature();
	OGL_draw_nothing(window_state.win_hidden);
	if (probe && signature != shown_signature) {
		must_show = true;
		shell_want_frame_within(0);
	}
	if (drawn && !probe) {
		OGL_sbuff();
		shown_signature = signature;
		++window_state.frames_shown;
	}
	if (drawn && !probe && window_state.top_win_now == drawing) window_state.fresh_window = 0;
	frame_clock.profile_chart("sbuff", 0);
	frame_clock.total_frames += 1;
	frame_clock.profile_chart("oglwork", 0);
	frame_clock.profile_chart("finish", 1);
}
