/*
 * Runs the interface's windows and frame loop. IBM_handlewin turns system events into mouse, key
 * and window state in mnw. MACIBM_startwind opens a top window with its size, title and centred
 * origin. MACIBM_event_proc runs one frame: it clears the one-frame pulses, waits for input no
 * longer than the next due frame allows, drains events, and updates click timing. It then lets the
 * app update, adds the tooltip and menu, and swaps buffers. A click goes first to a panel's close
 * boxes, then to menu titles, then to menu items, and frame_due sets when the next frame is due.
 */
#include "shell/hl_mnw.h"

#include <algorithm>
#include <cmath>

#include "platform/sys_events.h"
#include "platform/sys_video.h"
#include "runtime/HL_THREAD.h"
#include "runtime/com_alert.h"
#include "runtime/xtim.h"
#include "shell/butn.h"
#include "shell/hl_init.h"
#include "shell/keys.h"
#include "shell/oglp.h"
#include "textures/colr.h"
#include "textures/tman.h"

mnw_class mnw;
int OS_mouse_showing = 1;
int win_started = 0;
int app_done = 0;
int plot_init_lights = 0;
int return_hit = 0, escape_hit = 0, delete_hit = 0;
std::vector<menu_struct> menu;
int active_popup_code = 0, select_popup_code = 0, popup_menu_select = 0;
float m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
void (*MACIBM_frame_hook)() = nullptr;
void (*MACIBM_app_update)() = nullptr;

static const int popup_slot = 1519;

// A window with a fixed size: opening it makes it modal at dx by dy units. Its title is
// stls.text[title_entry], or title when title_entry is -1.
struct top_win_struct {
	int id;
	int title_entry; // -1: the fixed title below
	const char* title;
	float dx, dy;
};

// Ids not listed here take the whole surface and are not modal.
static const top_win_struct top_windows[] = {
	{1, -1, "EULA", 500, 300},   {2, -1, "Prefs", 600, 380},  {993, -1, "Livery", 561, 474},
	{994, 612, "", 600, 300},    {995, 600, "", 420, 250},    {996, 601, "", 300, 166},
	{997, 601, "", 700, 146},    {998, 613, "", 561, 474},    {999, 76, "", 330, 474},
};

void IBM_handlewin(const sys_event_struct& ev)
{
	switch (ev.type) {
	case sys_ev_create: have_created_ibm_win = 1; break;
	case sys_ev_paint: MACIBM_startwind(mnw.top_win_now, 0); break;
	case sys_ev_close: app_done = 1; break;
	case sys_ev_key_down:
		keys.handle_key_raw(ev);
		mnw.key_hit = 1;
		mnw.any_key_is_down = 1;
		break;
	case sys_ev_key_up:
		mnw.any_key_is_down = 0;
		keys.handle_key_raw(ev);
		break;
	case sys_ev_mouse_move:
		// Point coordinates become pixels; the fitted area's offset and both scales are then
		// removed. y is flipped against pix_dy, and both values are then made relative to the
		// window origin. For example, ev.x 100, pix_per_point 2, fit_x 0, fit_scale 1,
		// xy_scale_now 1 and win_x 50 give mx 150.
		mnw.mx = (ev.x * mnw.pix_per_point - mnw.fit_x) / mnw.fit_scale / mnw.xy_scale_now;
		mnw.my = (mnw.pix_dy - ev.y * mnw.pix_per_point - mnw.fit_y) / mnw.fit_scale / mnw.xy_scale_now;
		mnw.top_win_mouse = mnw.top_win_cmnd;
		mnw.mx -= mnw.win_x;
		mnw.my -= mnw.win_y;
		break;
	case sys_ev_button_down:
		mnw.mouse_clicked = 1;
		// Routing runs at once, so a close box or menu reacts before the frame that follows.
		MACIBM_handleclick(0);
		break;
	case sys_ev_button_up: mnw.mouse_lifted = 1; break;
	case sys_ev_wheel: mnw.mouse_wheel += ev.wheel / 120; break;
	case sys_ev_hide:
		mnw.win_hidden = 1;
		OGL_draw_nothing(true);
		break;
	case sys_ev_show:
		mnw.win_hidden = 0;
		OGL_draw_nothing(false);
		break;
	case sys_ev_size: OGL_fit_interface(); break;
	case sys_ev_text: BTN_dispatch_text(ev.text); break;
	}
}

// Centres a panel of size `size` on a surface of `res` pixels; a panel larger than the surface sits at 0.
static float centre_origin(int res, float size)
{
	// Example: res 800, size 420 and scale 1 give h 190 and origin 190. At scale 2, h is -20, the
	// origin is trunc(-10) = -10, and the function returns 0.
	float h = (res - size * mnw.xy_scale_now) * 0.5f;
	float n = std::round(h);
	float origin = std::trunc(n / mnw.xy_scale_now);
	return origin > 0 ? origin : 0;
}

void MACIBM_startwind(int top_win_new, int)
{
	plot_init_lights = 1;
	mouse_help_per_wind(top_win_new);
	OGL_viewport(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0);
	// Default for unlisted ids: the whole surface, not modal. The table loop overrides both for
	// the ids it lists.
	mnw.win_dx = float(mnw.x_res_now);
	mnw.win_dy = float(mnw.y_res_now);
	mnw.is_modal = 0;
	for (const top_win_struct& t : top_windows) {
		if (t.id != top_win_new) continue;
		stls.win_name = t.title_entry < 0 ? t.title : stls.text[t.title_entry];
		mnw.win_dx = t.dx;
		mnw.win_dy = t.dy;
		mnw.is_modal = 1;
	}
	// Runs on every open, repaints included.
	BTN_unfocus_any();
	// A repaint opens the same window again; only another window starts its buttons unfocused.
	if (top_win_new != mnw.top_win_now) BTN_clear_key_focus();
	mnw.menu_up = -1;
	mnw.top_win_now = mnw.top_win_cmnd = top_win_new;
	mnw.win_x = centre_origin(mnw.x_res_now, mnw.win_dx);
	mnw.win_y = centre_origin(mnw.y_res_now, mnw.win_dy);
	// Drag, click and wheel state from the previous window is dropped so that it does not act on
	// the new one.
	mnw.now_dragging = mnw.mouse_clicked = mnw.mouse_wheel = 0;
	// The popup's hit box is set to -1, so no stale area matches a click. This applies only once
	// MACIBM_clear_menus(1) has made the slot.
	if (menu.size() > popup_slot) menu[popup_slot].menux1 = menu[popup_slot].menuy1 = menu[popup_slot].menux2 = menu[popup_slot].menuy2 = -1;
}

bool mouse_in_box(float x1, float y1, float x2, float y2)
{
	return x1 <= mnw.mx && mnw.mx <= x2 && y1 <= mnw.my && mnw.my <= y2;
}

// The main window 0 and windows 995 to 999 have no close boxes.
bool is_closable_panel(int win) { return win != 0 && !(win >= 995 && win <= 999); }

static bool route_to_menu_titles()
{
	// Titles are the menus with no parent, or the submenus of the open menu; the popup slot is
	// never a title. Clicking the open menu's title closes it, and clicking another title opens
	// that menu.
	for (int i = 0; i < popup_slot && i < int(menu.size()); ++i) {
		const menu_struct& m = menu[i];
		if (m.menu_prnt != -1 && m.menu_prnt != mnw.menu_up) continue;
		if (!mouse_in_box(m.menux1, m.menuy1, m.menux2, m.menuy2)) continue;
		mnw.menu_up = (mnw.menu_up == i) ? -1 : i;
		mnw.mouse_clicked = 0;
		return true;
	}
	return false;
}

static bool route_to_menu_items()
{
	if (mnw.menu_up < 0 || mnw.menu_up >= int(menu.size())) return false;
	const std::vector<item_struct>& items = menu[mnw.menu_up].item;
	for (size_t k = 0; k < items.size(); ++k) {
		const item_struct& it = items[k];
		// Empty names and names starting with '-' or '=' cannot be clicked.
		if (it.item_name.empty() || it.item_name[0] == '-' || it.item_name[0] == '=') continue;
		if (!mouse_in_box(it.itemx1, it.itemy1, it.itemx2, it.itemy2)) continue;
		if (mnw.menu_up == popup_slot) {
			// A popup choice is stored, not dispatched: the item index and the popup code that was
			// active, which is then cleared.
			popup_menu_select = int(k);
			select_popup_code = active_popup_code;
			active_popup_code = 0;
		} else {
			APP_handlemenu(it.item_code);
		}
		mnw.menu_up = -1;
		mnw.mouse_clicked = 0;
		return true;
	}
	return false;
}

void MACIBM_handleclick(int enter_close)
{
	if (is_closable_panel(mnw.top_win_now)) {
		// The close boxes are 25 by 20 units at the window's top corners, since y grows upward.
		// enter_close closes the panel wherever the mouse is.
		bool in_left = mouse_in_box(0, mnw.win_dy - 20, 25, mnw.win_dy);
		bool in_right = mouse_in_box(mnw.win_dx - 25, mnw.win_dy - 20, mnw.win_dx, mnw.win_dy);
		if (enter_close || in_left || in_right) {
			BTN_zap_boxes(1);
			OGL_sbuff();
			return_hit = 0;
			MACIBM_startwind(0, 0);
			return;
		}
	}
	// Menu titles are clickable only in window 0.
	if (mnw.top_win_now == 0 && route_to_menu_titles()) return;
	if (route_to_menu_items()) return;
	// A click that hits no title or item closes any open menu.
	mnw.menu_up = -1;
}

void MACIBM_clear_menus(int level)
{
	if (level != 1) return;
	// Level 1 refills the table with popup_slot + 1 = 1520 empty menus, so the popup slot exists.
	// Other levels do nothing.
	menu.assign(popup_slot + 1, menu_struct());
}

void APP_handlemenu(int) {}

float menu_dx(const std::string& s)
{
	// With lang 6, each byte counts 8 units; otherwise the layout width comes from str_dx.
	return mnw.lang == 6 ? 8.0f * float(s.size()) : str_dx(s);
}

// The installer defines no menus, so an empty table draws nothing; the bar and items appear only for
// menus that exist.
void standard_gui()
{
	// Nothing is drawn when no menu is open or the open menu has no name. The popup slot gets no
	// bar.
	if (mnw.menu_up < 0 || mnw.menu_up >= int(menu.size()) || menu[mnw.menu_up].menu_name.empty()) return;
	if (mnw.menu_up != popup_slot) BTN_frame1(0, mnw.x_res_now * 0.5f, mnw.y_res_now - 9.0f, float(mnw.x_res_now), 0);
}

static void draw_tooltip()
{
	const std::string& text = stls.help_message;
	// The height is 10 units per full 50 bytes plus 20, clamped to 60..300. For example, 120 bytes
	// give 40, which becomes 60; 1500 bytes give 320, which becomes 300.
	float h = float((int(text.size()) / 50) * 10 + 20);
	h = h < 60 ? 60 : (h > 300 ? 300 : h);
	// The 400-unit box goes left of and above the mouse, then is kept 10 units inside the surface.
	// win_x and win_y are subtracted because drawing is relative to the window.
	float x = mnw.mx - 415;
	if (x < 10 - mnw.win_x) x = 10 - mnw.win_x;
	if (x > mnw.x_res_now - 10 - mnw.win_x - 400) x = mnw.x_res_now - 10 - mnw.win_x - 400;
	float y = mnw.my + 15;
	if (y < 10 - mnw.win_y) y = 10 - mnw.win_y;
	if (y > mnw.y_res_now - 20 - mnw.win_y - h) y = mnw.y_res_now - 20 - mnw.win_y - h;
	BTN_frame2(14, x - 10, y - 10, 420, h + 20, "");
	OGL_string(47, x + 3, y + h - 10, text, 394, 100, 0);
}

// What the shell times by itself needs a frame when its moment comes, input or not.
static void want_timed_frames(float since_move)
{
	// Example: still for 0.3 s gives a frame within 0.72 s, just after the 1 s the tooltip waits
	// for. The 10.02 s frame lets the cursor hide on window 0.
	if (!stls.help_message.empty() && since_move <= 1.0f) MACIBM_want_frame_within(1.02f - since_move);
	if (mnw.top_win_now == 0 && since_move < 10.0f && !mnw.win_hidden) MACIBM_want_frame_within(10.02f - since_move);
	if (mnw.now_dragging || mnw.any_key_is_down) MACIBM_want_frame_within(0.03f);
}

void mouse_help_per_wind(int top_win_new)
{
	float t = xtim.real_time;
	want_timed_frames(t - mnw.m_move_time);
	// help_message is cleared on every call, so a widget must set it again each frame to keep its
	// tooltip.
	if (!stls.help_message.empty() && t - mnw.m_move_time > 1.0f) draw_tooltip();
	stls.help_message.clear();
	xtim.profile_chart("help", 0);
	// Ten seconds without mouse movement in window 0 hide the cursor; windows 993 to 999 always
	// show it.
	if (t - mnw.m_move_time >= 10.0f && mnw.top_win_now == 0) mnw.cursor_type = 2;
	if (top_win_new >= 993 && top_win_new <= 999) mnw.cursor_type = 0;
	// OS_mouse_showing mirrors the system cursor, so sys_show_cursor is called only on a change.
	if (mnw.cursor_type > 1 && OS_mouse_showing) {
		sys_show_cursor(false);
		OS_mouse_showing = 0;
	}
	if (mnw.cursor_type < 2 && !OS_mouse_showing) {
		sys_show_cursor(true);
		OS_mouse_showing = 1;
	}
}

// Drains the window's messages through the window procedure; true when there was at least one.
static bool drain_messages()
{
	bool any = false;
	sys_event_struct ev;
	while (sys_peek_event(ev)) {
		IBM_handlewin(ev);
		any = true;
	}
	return any;
}

static void report_texture_failures()
{
	static const char* const line3 = "Please see the log.txt file for a detailed list of missing files.";
	// Each kind of failure alerts once and is then muted, rather than alerting every frame.
	if (tman.has_scene_load_fail()) {
		__MACIBM_alert(0, "Some scenery textures could not be loaded.",
		               "This may be an installation problem or you may have a damaged add-on scenery package.", line3, "",
		               t_alert, "hl_mnw", 1556);
		tman.mute_scene_load_fail();
	}
	if (tman.has_plane_load_fail()) {
		__MACIBM_alert(0, "Some textures for the aircraft you selected could not be loaded.",
		               "This may be an installation problem or you may have a damaged add-on aircraft package.", line3, "",
		               t_alert, "hl_mnw", 1557);
		tman.mute_plane_load_fail();
	}
	if (tman.has_instl_load_fail()) {
		__MACIBM_alert(0, "Some textures could not be loaded.",
		               "This may be an installation problem.  Run the installer/updater again to get these missing textures.",
		               line3, "", t_alert, "hl_mnw", 1558);
		tman.mute_instl_load_fail();
	}
}

// Sliding along the menu bar while a menu is open switches to the menu under the mouse.
static void follow_menu_hover()
{
	if (mnw.menu_up < 0) return;
	for (int i = 0; i < popup_slot && i < int(menu.size()); ++i) {
		const menu_struct& m = menu[i];
		if (i == mnw.menu_up || m.menu_prnt != -1 || m.menu_name.empty()) continue;
		if (mouse_in_box(m.menux1, m.menuy1, m.menux2, m.menuy2)) {
			// Reuses click routing, which opens the title under the mouse.
			MACIBM_handleclick(0);
			return;
		}
	}
}

static const float click_window = 0.25f;

static const uint64_t idle_frame_gap = 2000000, hidden_frame_gap = 10000000; // microseconds
static uint64_t frame_due = 0; // the next frame starts by then, input or not

void MACIBM_want_frame_within(float seconds)
{
	// Negative seconds count as 0, and min keeps the earliest request, so a later, longer request
	// never delays a frame.
	uint64_t due = xtim_class::microsecs_tot() + uint64_t(std::max(0.0f, seconds) * 1e6f);
	frame_due = std::min(frame_due, due);
}

// Milliseconds the frame may wait for input before it is due; the alert panel waits even where frames
// otherwise follow each other at once.
static int allowed_wait_ms()
{
	if (mnw.use_max_cpu && mnw.top_win_now != 995) return 0;
	uint64_t now = xtim_class::microsecs_tot();
	// Rounds up to whole milliseconds (1500 µs becomes 2 ms), so the wait does not end before the
	// frame is due.
	return frame_due > now ? int((frame_due - now + 999) / 1000) : 0;
}

void MACIBM_update_clock()
{
	// Starting at 999 makes the first call see a move, unless the mouse is within half a unit of
	// that point.
	static float last_mx = 999.0f, last_my = 999.0f;
	xtim.xtim_update();
	const float t = xtim.real_time;
	// These three are computed before m_down_time is updated below, so mouse_double_clicked
	// compares this click with the previous press: a second press within 0.25 s counts.
	mnw.delay_dragging = (mnw.now_dragging && t > mnw.m_down_time + click_window) ? 1 : 0;
	mnw.mouse_double_clicked = (mnw.mouse_clicked && t < mnw.m_down_time + click_window) ? 1 : 0;
	mnw.mouse_did_click = (mnw.mouse_lifted && t < mnw.m_down_time + click_window) ? 1 : 0;
	if (mnw.mouse_clicked) {
		mnw.now_dragging = 1;
		mnw.m_move_time = mnw.m_down_time = t;
		BTN_unfocus_any();
	}
	if (mnw.mouse_lifted) {
		mnw.now_dragging = 0;
		mnw.delay_dragging = 0;
	}
	// A move of more than half a unit on either axis resets the idle time that the tooltip and
	// cursor hiding go by.
	if (std::fabs(mnw.mx - last_mx) > 0.5f || std::fabs(mnw.my - last_my) > 0.5f) mnw.m_move_time = t;
	last_mx = mnw.mx;
	last_my = mnw.my;
	colr.set_pulse_colors(t);
}

void MACIBM_event_proc()
{
	xtim.profile_chart("init", 0);
	// Pulses are cleared before events are drained, so each lasts exactly the frame its event
	// arrives in.
	return_hit = escape_hit = delete_hit = 0;
	mnw.mouse_clicked = mnw.mouse_lifted = mnw.key_hit = 0;
	if (mnw.top_win_now == -1) mnw.top_win_now = 0;
	// The first frame opens the current window.
	if (!win_started) {
		win_started = 1;
		MACIBM_startwind(mnw.top_win_now, 0);
	}
	xtim.profile_chart("startwin", 0);
	int wait_ms = allowed_wait_ms();
	xtim.profile_chart("event1", 0);
	bool handled = drain_messages();
	xtim.profile_chart("event2", 0);
	// Waits only when no event was waiting and time remains before the frame is due, then drains
	// what arrived.
	if (!handled && wait_ms > 0) {
		sys_wait_event(wait_ms);
		xtim.profile_chart("event3", 0);
		drain_messages();
		xtim.profile_chart("event4", 0);
	}
	xtim.profile_chart("event", 0);
	// The next due time is 2 s ahead, or 10 s while hidden. Anything during this frame may bring
	// it forward through MACIBM_want_frame_within.
	frame_due = xtim_class::microsecs_tot() + (mnw.win_hidden ? hidden_frame_gap : idle_frame_gap);
	xtim.profile_chart("netlist", 0);
	// Only window 0 checks thread exceptions and texture failures, so their alerts do not stack
	// over another panel.
	if (mnw.top_win_now == 0) {
		THREAD_check_exception(1);
		report_texture_failures();
	}
	MACIBM_update_clock();
	keys.run_repeat_keys();
	// cursor_type is rebuilt each frame; mouse_help_per_wind then shows or hides the cursor from
	// it.
	mnw.cursor_type = 0;
	follow_menu_hover();
	xtim.profile_chart("menu", 0);
	BTN_begin_focus_ring();
	// The app updates only while no modal window is up.
	if (mnw.is_modal == 0 && MACIBM_app_update) MACIBM_app_update();
	mouse_help_per_wind(mnw.top_win_now);
	standard_gui();
	if (MACIBM_frame_hook) MACIBM_frame_hook();
	OGL_sbuff();
	xtim.profile_chart("sbuff", 0);
	xtim.total_frames += 1;
	xtim.profile_chart("oglwork", 0);
	xtim.profile_chart("finish", 1);
}
