#include "platform/sys_events.h"

#include <SDL2/SDL.h>

#include <algorithm>

static bool create_pending = false;

void sys_post_create() { create_pending = true; }

// Turns one SDL event into a message; false for events the window procedure does not see.
static bool translate(const SDL_Event& e, sys_event_struct& ev)
{
	ev = sys_event_struct();
	switch (e.type) {
	case SDL_QUIT:
		ev.type = sys_ev_close;
		return true;
	case SDL_WINDOWEVENT:
		if (e.window.event == SDL_WINDOWEVENT_CLOSE) ev.type = sys_ev_close;
		else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) ev.type = sys_ev_paint;
		else if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN) ev.type = sys_ev_hide;
		else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
		         e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
			ev.type = sys_ev_show;
		else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) ev.type = sys_ev_size;
		else return false;
		return true;
	case SDL_KEYDOWN:
	case SDL_KEYUP:
		ev.type = e.type == SDL_KEYDOWN ? sys_ev_key_down : sys_ev_key_up;
		ev.keycode = e.key.keysym.sym;
		ev.scancode = e.key.keysym.scancode;
		ev.mods = e.key.keysym.mod;
		ev.repeat = e.key.repeat;
		return true;
	case SDL_MOUSEMOTION:
		ev.type = sys_ev_mouse_move;
		ev.x = e.motion.x;
		ev.y = e.motion.y;
		return true;
	case SDL_MOUSEBUTTONDOWN:
	case SDL_MOUSEBUTTONUP:
		if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) return false;
		ev.type = e.type == SDL_MOUSEBUTTONDOWN ? sys_ev_button_down : sys_ev_button_up;
		ev.x = e.button.x;
		ev.y = e.button.y;
		return true;
	case SDL_TEXTINPUT:
		ev.type = sys_ev_text;
		SDL_strlcpy(ev.text, e.text.text, sizeof ev.text);
		return true;
	case SDL_MOUSEWHEEL:
		ev.type = sys_ev_wheel;
		ev.wheel = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
		return true;
	default:
		return false;
	}
}

bool sys_peek_event(sys_event_struct& ev)
{
	if (create_pending) {
		create_pending = false;
		ev = sys_event_struct();
		ev.type = sys_ev_create;
		return true;
	}
	SDL_Event e;
	while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
		if (translate(e, ev)) return true;
	return false;
}

// SDL's own polling would end at the mark it leaves where it last gathered, and the messages behind that
// mark would wait a frame even when they came before the frame was drawn.
void sys_gather_events()
{
	if (SDL_WasInit(SDL_INIT_EVENTS)) SDL_PumpEvents();
}

// Where the video driver cannot block on its input (the offscreen driver, which only tests and
// benchmarks use), SDL's wait polls every millisecond, which costs more than an idle window may; there we
// look every 50 ms: input from another thread may wait that long.
void sys_wait_event(int ms)
{
	const char* driver = SDL_GetCurrentVideoDriver();
	if (!driver || SDL_strcmp(driver, "offscreen") != 0) {
		SDL_WaitEventTimeout(nullptr, ms);
		return;
	}
	Uint64 end = SDL_GetTicks64() + Uint64(ms);
	for (;;) {
		SDL_PumpEvents();
		if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
		Uint64 now = SDL_GetTicks64();
		if (now >= end) return;
		SDL_Delay(Uint32(std::min<Uint64>(50, end - now)));
	}
}

void sys_request_close()
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
}

bool sys_quit_pending()
{
	if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
	SDL_PumpEvents();
	return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

void sys_text_input(bool on, int x, int y, int w, int h)
{
	if (!on) return SDL_StopTextInput();
	SDL_Rect box = {x, y, w, h};
	SDL_SetTextInputRect(&box);
	SDL_StartTextInput();
}

std::string sys_clipboard_text()
{
	char* text = SDL_GetClipboardText();
	std::string s = text ? text : "";
	SDL_free(text);
	return s;
}
