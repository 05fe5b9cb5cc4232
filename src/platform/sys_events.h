#pragma once
#include <string>
// The window's input, as the few kinds of message the window procedure knows.

enum sys_event_type {
	sys_ev_create,
	sys_ev_paint,
	sys_ev_close,
	sys_ev_key_down,
	sys_ev_key_up,
	sys_ev_mouse_move,
	sys_ev_button_down,
	sys_ev_button_up,
	sys_ev_wheel,
	sys_ev_hide, // minimised or hidden: nothing drawn is seen
	sys_ev_show,
	sys_ev_size, // the window was resized
	sys_ev_text, // text typed, in UTF-8, after the keyboard layout and any input method
};

struct sys_event_struct {
	int type = sys_ev_paint;
	int x = 0, y = 0;   // mouse position in pixels from the window's upper left corner
	int wheel = 0;      // wheel movement, 120 to a notch
	int keycode = 0;    // SDL keycode of a key message
	int scancode = 0;   // SDL scancode of a key message
	int mods = 0;       // SDL modifier state of a key message
	int repeat = 0;     // the key message is an automatic repeat
	char text[32] = {}; // the text of a text message
};

void sys_post_create();                     // queues the creation message of a new window
// Gathers the messages the window system has for the window by now; sys_peek_event then takes them.
void sys_gather_events();
// Takes the next message gathered, never waits. Messages that come meanwhile wait for the next gathering,
// so that a stream of them (a moving mouse) cannot keep a drain going.
bool sys_peek_event(sys_event_struct& ev);
void sys_wait_event(int ms);                // waits up to ms for any message, takes none
void sys_request_close();                   // asks the program to end, as closing the window does
// The user asked the program to end (closing its window); the request stays queued for the frame loop.
// For long work between frames, which takes no messages itself.
bool sys_quit_pending();
// Text input (sys_ev_text messages, through the system's input method) on or off; while it is on, an
// input method shows its own window by the box (x, y, w, h) in the window's points, y downward.
void sys_text_input(bool on, int x, int y, int w, int h);
// The text on the desktop's clipboard; empty when there is none.
std::string sys_clipboard_text();
