#pragma once
// The window and input state, the top windows and the menu table, and the main loop that runs the frames.
#include <functional>
#include <string>
#include <vector>

struct sys_event_struct;


struct item_struct {
	std::string item_name;
	int item_code = 0;
	signed char is_korean = 0;
	short itemx1 = 0, itemy1 = 0, itemx2 = 0, itemy2 = 0;
};

struct menu_struct {
	std::string menu_name;
	int menu_prnt = 0;
	short menux1 = 0, menuy1 = 0, menux2 = 0, menuy2 = 0;
	std::vector<item_struct> item;
};

// The window and input: one object, reset as a whole by the tests.
class window_state_class {
public:
	int alias_req = 0, alias_act = 0;
	int current_con = 0;
	int pixel_format = 0;
	void* window[2] = {};
	void* context[2] = {};
	void* dc[2] = {};
	int sec_mon_inuse = 0, sec_mon_inited = 0;
	int top_win_cmnd = 0, top_win_now = 0, top_win_mouse = 0;
	int is_modal = 0;
	float win_x = 0, win_y = 0, win_dx = 0, win_dy = 0;
	int cursor_type = 0;
	int menu_up = 0;
	int x_res_now = 0, y_res_now = 0, col_res_now = 0;
	int set_res = 0, x_res_req = 0, y_res_req = 0, col_res_req = 0;
	float x_ctr = 0, y_ctr = 0, extra_sx = 0, extra_ty = 0;
	int set_app_to_monitor = 0;
	float x1_pix = 0, y1_pix = 0, x2_pix = 0, y2_pix = 0;
	float xy_scale_coc = 0, xy_scale_now = 0;
	float mx = 0, my = 0;
	int mouse_clicked = 0, mouse_did_click = 0, mouse_double_clicked = 0, mouse_lifted = 0;
	int now_dragging = 0, delay_dragging = 0;
	int mouse_wheel = 0;
	int key_hit = 0, key_pressed = 0;
	float m_move_time = 0, m_down_time = 0;
	int any_key_is_down = 0;
	int lang = 0;
	int typing_message = 0;
	int prefs_found = 0;
	int use_max_cpu = 0;    // frames follow each other without waiting for input
	int windowless = 0;     // an unattended run: no window and no OpenGL, frames are run but not drawn
	// The interface of x_res_now by y_res_now units is drawn at fit_scale pixels a unit from pixel
	// (fit_x, fit_y) of a drawable pix_dy pixels high, whose margins show the background.
	float fit_scale = 1, fit_x = 0, fit_y = 0, pix_per_point = 1;
	int pix_dx = 0, pix_dy = 0;
	int win_hidden = 0;     // the window is minimised or hidden: frames draw nothing and come seldom
	long frames_shown = 0;  // frames put on the screen; a frame that changed nothing is not
	int input_acts = 0;     // an input of this frame presses something: the input after it waits a frame
	int fresh_window = 0;   // the top window has not been shown yet: input waits until it has
	int keylist_up = 1;
	int p_dragging = -1;
	int app_done = 0;       // the program is asked to end: the main loop stops after this frame
	int return_hit = 0, escape_hit = 0, delete_hit = 0; // keys of this frame, cleared by the main loop
	int mouse_showing = 1;  // the system's cursor is shown
	int win_started = 0;    // the first frame has set up the main screen
	int plot_init_lights = 0; // the start-up progress lights are drawn
	std::vector<menu_struct> menu;
	int active_popup_code = 0, select_popup_code = 0, popup_menu_select = 0;
	int ogl_inited = 0;     // the context exists and the first top window is set up
	int window_created = 0;
	int monitor_x_res = 0, monitor_y_res = 0;
	int hres_orig = 0, vres_orig = 0, cres_orig = 0, sres_orig = 0; // the display mode at start-up
	int counter_now = 0;    // steps of the start-up progress lights
};

extern window_state_class window_state;

void shell_handle_event(const sys_event_struct& ev);
void shell_start_window(int top_win_new, int unused);
void shell_handle_click(int enter_close);
void shell_clear_menus(int level);
void standard_gui();
void mouse_help_per_wind(int top_win_new);
float menu_dx(const std::string& s);
// The mouse lies inside the box (bounds included), in the current top window's units.
bool mouse_in_box(float x1, float y1, float x2, float y2);
// Panels that close through their corner boxes or the Enter key: all but the main screen and 995-999.
bool is_closable_panel(int win);
void APP_handlemenu(int item_code);

// Advances the frame clock and what the shell times by it: clicks, double clicks and drags of the
// mouse, and the pulsing colours.
void shell_update_clock();
// One frame of the program: its input first, then the drawing of what that input left, then the frame
// is shown. The main loop passes nothing and the application's step draws the frame; a modal panel's
// loop passes the function that draws the panel, which runs in its place.
void shell_frame(const std::function<void()>& draw_panel = nullptr);
// Asks for the next frame within `seconds` even if no input comes; without such a request an idle
// frame waits for input up to two seconds (ten while the window is hidden). Work that moves on its own
// (reading, installing) asks again every frame, within a tenth of a second, and each of its frames is
// shown; a frame that neither input nor such work asked for is shown only when it differs from the one
// on the screen.
void shell_want_frame_within(float seconds);
// Called once a frame, after the frame is drawn and before it is shown; null when nobody listens.
// It lets a driver (a scripted test, an unattended run) look at the frame and queue the next input.
extern void (*shell_frame_hook)();
// The application's step, run once a frame unless a modal panel is up; the installer registers its own.
extern void (*shell_app_update)();
