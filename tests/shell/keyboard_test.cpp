// Key events: the translation of window-system keys, the toolkit key codes, flags and characters,
// the Enter / Escape / Delete pulses and the key bindings.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/sys_events.h"
#include "platform/sys_keys.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/keyboard.h"
#include "shell_gl.h"

namespace {

// Builds the event that the platform layer would hand over for one key: `down` chooses a key-down
// or key-up type, `mods` carries the SDL modifier bits and `repeat` marks an auto-repeated press.
sys_event_struct key_event(SDL_Scancode scancode, int keycode, int mods = 0, bool down = true, bool repeat = false)
{
	sys_event_struct ev;
	ev.type = down ? sys_ev_key_down : sys_ev_key_up;
	ev.scancode = scancode;
	ev.keycode = keycode;
	ev.mods = mods;
	ev.repeat = repeat;
	return ev;
}

} // namespace

// Each row feeds one scancode, keycode and modifier mix to sys_translate_key and checks the four
// fields it derives. The rows show these rules. Shift or Caps Lock alone upper-cases a letter, but
// both together cancel out. Caps Lock leaves the digit row alone. Ctrl+A gives character 1. vkey
// follows the keycode while scan follows the scancode: the Q-scancode row with keycode a keeps A's
// vkey but gets its own scan.
TEST(sys_translate_key, reference_keyboard_codes)
{
	struct key_case {
		SDL_Scancode scancode;
		int keycode, mods;
		int vkey, scan, extended, character;
	};
	const key_case cases[] = {
		{SDL_SCANCODE_A, SDLK_a, 0, 0x41, 0x1E, 0, 'a'},
		{SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 0x41, 0x1E, 0, 'A'},
		{SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, 0x41, 0x1E, 0, 'A'},
		{SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT, 0x41, 0x1E, 0, 'a'},
		{SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 0x41, 0x1E, 0, 1},
		{SDL_SCANCODE_Q, SDLK_a, 0, 0x41, 0x10, 0, 'a'}, // a French keyboard's A
		{SDL_SCANCODE_1, SDLK_1, 0, 0x31, 0x02, 0, '1'},
		{SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, 0x31, 0x02, 0, '!'},
		{SDL_SCANCODE_1, SDLK_1, KMOD_CAPS, 0x31, 0x02, 0, '1'},
		{SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, 0xBA, 0x27, 0, ';'},
		{SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, KMOD_LSHIFT, 0xBA, 0x27, 0, ':'},
		{SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT, 0xBF, 0x35, 0, '?'},
		{SDL_SCANCODE_SPACE, SDLK_SPACE, 0, 0x20, 0x39, 0, ' '},
		{SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 0x0D, 0x1C, 0, 13},
		{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, 0x0D, 0x1C, 1, 13},
		{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 0x1B, 0x01, 0, 27},
		{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 0x08, 0x0E, 0, 8},
		{SDL_SCANCODE_TAB, SDLK_TAB, 0, 0x09, 0x0F, 0, 9},
		{SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 0x2E, 0x53, 1, 0},
		{SDL_SCANCODE_LEFT, SDLK_LEFT, 0, 0x25, 0x4B, 1, 0},
		{SDL_SCANCODE_DOWN, SDLK_DOWN, 0, 0x28, 0x50, 1, 0},
		{SDL_SCANCODE_F1, SDLK_F1, 0, 0x70, 0x3B, 0, 0},
		{SDL_SCANCODE_F12, SDLK_F12, 0, 0x7B, 0x58, 0, 0},
		{SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NUM, 0x65, 0x4C, 0, 0},
		{SDL_SCANCODE_KP_5, SDLK_KP_5, 0, 0x0C, 0x4C, 0, 0},
		{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, 0x6E, 0x53, 0, 0},
		{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, 0x2E, 0x53, 0, 0},
		{SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, 0x6B, 0x4E, 0, '+'},
		{SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, KMOD_NUM, 0x6F, 0x35, 1, '/'},
		{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0, 0x10, 0x2A, 0, 0},
		{SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0, 0x10, 0x36, 0, 0},
		{SDL_SCANCODE_LCTRL, SDLK_LCTRL, 0, 0x11, 0x1D, 0, 0},
		{SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0, 0x11, 0x1D, 1, 0},
		{SDL_SCANCODE_LALT, SDLK_LALT, 0, 0x12, 0x38, 0, 0},
		{SDL_SCANCODE_RALT, SDLK_RALT, 0, 0x12, 0x38, 1, 0},
		{SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, 0, 0x14, 0x3A, 0, 0},
		{SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, 0, 0x90, 0x45, 1, 0},
		{SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, 0x13, 0x45, 0, 0},
		{SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, 0, 0, 0, 0, 0},
	};
	for (const key_case& c : cases) {
		const sys_key_struct k = sys_translate_key(key_event(c.scancode, c.keycode, c.mods));
		// The failure message names the scancode and the modifier bits, so a failing row can be
		// told apart from the other rows that share its key.
		const std::string name = SDL_GetScancodeName(c.scancode) + std::string(" mods ") + std::to_string(c.mods);
		EXPECT_EQ(k.vkey, c.vkey) << name;
		EXPECT_EQ(k.scan, c.scan) << name;
		EXPECT_EQ(k.extended, c.extended) << name;
		EXPECT_EQ(k.character, c.character) << name;
		EXPECT_EQ(k.down, 1) << name;
	}
	// On key-up the translation reports repeat 0 even though the event says repeat. The next check
	// shows that a repeated key-down keeps repeat 1.
	const sys_key_struct up = sys_translate_key(key_event(SDL_SCANCODE_A, SDLK_a, 0, false, true));
	EXPECT_EQ(up.down, 0);
	EXPECT_EQ(up.repeat, 0);
	EXPECT_EQ(sys_translate_key(key_event(SDL_SCANCODE_A, SDLK_a, 0, true, true)).repeat, 1);
}

// key_map is indexed by vkey over all 256 values. The test splits them into 12 moved entries, the
// listed ranges that map to 0, index 0, and the rest, which must map to themselves.
TEST(key_map, moves_punctuation_and_drops_unknown_keys)
{
	const std::pair<int, int> moved[] = {
		{0xBA, 0xB5}, {0xBB, 0xB0}, {0xBC, 0xB7}, {0xBD, 0xB1}, {0xBE, 0xB9}, {0xBF, 0xB8},
		{0xC0, 0xBA}, {0xDB, 0xB3}, {0xDC, 0xB6}, {0xDD, 0xB2}, {0xDE, 0xB4}, {0xDF, 0xBA},
	};
	// Several moved entries can land on one value: 0xC0 and 0xDF both go to 0xBA, while 0xBA
	// itself moves on to 0xB5.
	for (auto [from, to] : moved) EXPECT_EQ(key_map[from], to) << std::hex << from;
	// The ranges step around the moved entries exactly (0x88–0xB9 stops just below 0xBA, 0xC1–0xDA
	// fits between 0xC0 and 0xDB), so no index is counted twice.
	const std::pair<int, int> dropped[] = {{0x01, 0x07}, {0x0A, 0x0B}, {0x0E, 0x1A}, {0x1C, 0x1F}, {0x3A, 0x40},
	                                       {0x5B, 0x5F}, {0x6C, 0x6C}, {0x88, 0xB9}, {0xC1, 0xDA}, {0xE0, 0xFF}};
	// Over the ten ranges, zeros ends at 7+2+13+4+7+5+1+50+26+32 = 147.
	int zeros = 0;
	for (auto [lo, hi] : dropped)
		for (int v = lo; v <= hi; ++v) {
			EXPECT_EQ(key_map[v], 0) << std::hex << v;
			++zeros;
		}
	int kept = 0;
	// Index 0 is left out here and stands as the final +1 below, whatever key_map[0] holds.
	for (int v = 0; v < 256; ++v) kept += key_map[v] == v && v != 0;
	// With 147 dropped and 12 moved entries, the sum is 256 only if exactly 96 other entries map
	// to themselves. Any stray value anywhere breaks the sum.
	EXPECT_EQ(kept + zeros + 12 + 1, 256);
}

// Builds on the drawing fixture, so the main screen is already open. It gives each test a fresh
// shared keys object and clears the key fields of window_state, because earlier tests leave these
// globals changed.
class keyboard_test : public shell_gl_test {
protected:
	void SetUp() override
	{
		shell_gl_test::SetUp();
		keys = keys_class();
		window_state.return_hit = window_state.escape_hit = window_state.delete_hit = 0;
		window_state.key_pressed = 0;
		window_state.typing_message = 0;
	}

	// Returns what handle_key_raw returns. The tests below expect 1 for a handled key and 0 for a
	// modifier or lock key.
	int press(SDL_Scancode scancode, int keycode, int mods = 0, bool down = true, bool repeat = false)
	{
		return keys.handle_key_raw(key_event(scancode, keycode, mods, down, repeat));
	}
};

// handle_key_raw leaves its result in three places: keys.global_vkey_hit (code),
// window_state.key_pressed (character) and keys.global_flag_hit. A repeated key-down still sets
// the code and character but gives flags 0, and a key-up gives key_up_flag. Pause is handled and
// returns 1, yet its code is 0.
TEST_F(keyboard_test, toolkit_codes_characters_and_flags)
{
	struct handled_case {
		SDL_Scancode scancode;
		int keycode, mods;
		bool down, repeat;
		int code, character, flags;
	};
	const handled_case cases[] = {
		{SDL_SCANCODE_A, SDLK_a, 0, true, false, 0x41, 'a', key_down_flag},
		{SDL_SCANCODE_A, SDLK_a, 0, true, true, 0x41, 'a', 0},
		{SDL_SCANCODE_A, SDLK_a, 0, false, false, 0x41, 'a', key_up_flag},
		{SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, true, false, QRKB_VK_SEMICOLON, ';', key_down_flag},
		{SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, true, false, QRKB_VK_BACKQUOTE, '`', key_down_flag},
		{SDL_SCANCODE_LEFT, SDLK_LEFT, 0, true, false, QRKB_VK_LEFT, 0x1C, key_down_flag},
		{SDL_SCANCODE_UP, SDLK_UP, 0, true, false, QRKB_VK_UP, 0x1E, key_down_flag},
		{SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, true, false, QRKB_VK_RIGHT, 0x1D, key_down_flag},
		{SDL_SCANCODE_DOWN, SDLK_DOWN, 0, true, false, QRKB_VK_DOWN, 0x1F, key_down_flag},
		{SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, true, false, 0x67, '7', key_down_flag},
		{SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NUM, true, false, QRKB_VK_DECIMAL, '.', key_down_flag},
		{SDL_SCANCODE_RETURN, SDLK_RETURN, 0, true, false, QRKB_VK_RETURN, 13, key_down_flag},
		{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0, true, false, QRKB_VK_RETURN, 13, key_down_flag},
		{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, true, false, QRKB_VK_BACK, 8, key_down_flag},
		{SDL_SCANCODE_TAB, SDLK_TAB, 0, true, false, QRKB_VK_TAB, 9, key_down_flag},
		{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, true, false, QRKB_VK_ESCAPE, 27, key_down_flag},
		// Keys that produce no character report their key byte as the character.
		{SDL_SCANCODE_DELETE, SDLK_DELETE, 0, true, false, QRKB_VK_DELETE, 0x2E, key_down_flag},
		{SDL_SCANCODE_F1, SDLK_F1, 0, true, false, 0x70, 0x70, key_down_flag},
		{SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0, true, false, 0, 0x13, key_down_flag},
	};
	for (const handled_case& c : cases) {
		// Reset on each row so that the character checked comes from this press and not from the
		// row before.
		window_state.key_pressed = 0;
		EXPECT_EQ(press(c.scancode, c.keycode, c.mods, c.down, c.repeat), 1) << SDL_GetScancodeName(c.scancode);
		EXPECT_EQ(keys.global_vkey_hit, c.code) << SDL_GetScancodeName(c.scancode);
		EXPECT_EQ(window_state.key_pressed, c.character) << SDL_GetScancodeName(c.scancode);
		EXPECT_EQ(keys.global_flag_hit, c.flags) << SDL_GetScancodeName(c.scancode);
	}
}

// A modifier press returns 0 and only raises its toggle member, with no code and no character.
// While it is held, the next key's flags carry the modifier flag next to key_down_flag. Its
// release clears both. Left and right variants share one toggle.
TEST_F(keyboard_test, modifiers_are_tracked_and_end_the_handling)
{
	struct modifier_case {
		SDL_Scancode scancode;
		int keycode;
		// A pointer to an int member of keys_class, so one loop can check ShiftToggle,
		// ControlToggle or OptionKeyToggle.
		int keys_class::*toggle;
		int flag;
	};
	const modifier_case cases[] = {
		{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, &keys_class::ShiftToggle, key_shift_flag},
		{SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, &keys_class::ShiftToggle, key_shift_flag},
		{SDL_SCANCODE_LCTRL, SDLK_LCTRL, &keys_class::ControlToggle, key_control_flag},
		{SDL_SCANCODE_RCTRL, SDLK_RCTRL, &keys_class::ControlToggle, key_control_flag},
		{SDL_SCANCODE_LALT, SDLK_LALT, &keys_class::OptionKeyToggle, key_alt_flag},
		{SDL_SCANCODE_RALT, SDLK_RALT, &keys_class::OptionKeyToggle, key_alt_flag},
	};
	for (const modifier_case& c : cases) {
		// A fresh object for each row, so that no toggle or hit from the row before can pass this
		// row's checks.
		keys = keys_class();
		window_state.key_pressed = 0;
		EXPECT_EQ(press(c.scancode, c.keycode), 0);
		EXPECT_EQ(keys.*c.toggle, 1);
		EXPECT_EQ(keys.global_vkey_hit, 0) << "a modifier alone is no key";
		EXPECT_EQ(window_state.key_pressed, 0);
		press(SDL_SCANCODE_B, SDLK_b);
		EXPECT_EQ(keys.global_flag_hit, c.flag | key_down_flag);
		press(c.scancode, c.keycode, 0, false);
		EXPECT_EQ(keys.*c.toggle, 0);
		press(SDL_SCANCODE_B, SDLK_b);
		EXPECT_EQ(keys.global_flag_hit, key_down_flag);
	}
	// Neither the modifiers nor the B presses raised an Enter, Escape or Delete pulse.
	EXPECT_EQ(window_state.return_hit + window_state.escape_hit + window_state.delete_hit, 0);
}

TEST_F(keyboard_test, lock_keys_are_ignored)
{
	for (SDL_Scancode lock : {SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_SCROLLLOCK}) {
		// The keycode comes from SDL_GetKeyFromScancode, so each lock key arrives with the keycode
		// that SDL pairs with that scancode.
		EXPECT_EQ(press(lock, SDL_GetKeyFromScancode(lock)), 0) << SDL_GetScancodeName(lock);
		EXPECT_EQ(window_state.key_pressed, 0);
	}
}

// Each of these keys raises exactly one window_state pulse, and only on key-down. Keypad Enter
// counts as Return, and Backspace counts as Delete.
TEST_F(keyboard_test, enter_escape_and_delete_pulse_on_key_down)
{
	struct pulse_case {
		SDL_Scancode scancode;
		int keycode;
		int* pulse;
	};
	const pulse_case cases[] = {
		{SDL_SCANCODE_RETURN, SDLK_RETURN, &window_state.return_hit},   {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, &window_state.return_hit},
		{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, &window_state.escape_hit},   {SDL_SCANCODE_DELETE, SDLK_DELETE, &window_state.delete_hit},
		{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, &window_state.delete_hit},
	};
	for (const pulse_case& c : cases) {
		window_state.return_hit = window_state.escape_hit = window_state.delete_hit = 0;
		// The key-up goes first, to show that a release alone raises nothing.
		press(c.scancode, c.keycode, 0, false);
		EXPECT_EQ(window_state.return_hit + window_state.escape_hit + window_state.delete_hit, 0) << "key-up " << SDL_GetScancodeName(c.scancode);
		press(c.scancode, c.keycode);
		EXPECT_EQ(*c.pulse, 1) << SDL_GetScancodeName(c.scancode);
		// The sum confirms that no other pulse was raised as well.
		EXPECT_EQ(window_state.return_hit + window_state.escape_hit + window_state.delete_hit, 1) << SDL_GetScancodeName(c.scancode);
	}
}

// On closable window 1, Enter closes the panel and is used up, so return_hit stays 0. Window 995
// stays open and keeps the pulse. On the main screen the pulse and character 13 both get through.
TEST_F(keyboard_test, enter_closes_a_closable_panel_but_not_an_alert)
{
	open_window(1);
	press(SDL_SCANCODE_RETURN, SDLK_RETURN);
	EXPECT_EQ(window_state.top_win_now, 0);
	EXPECT_EQ(window_state.return_hit, 0);

	open_window(995);
	press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
	EXPECT_EQ(window_state.top_win_now, 995);
	EXPECT_EQ(window_state.return_hit, 1) << "the alert reads it as its OK";

	open_window(0);
	// The press on window 995 left return_hit at 1, so it is cleared to measure the next press
	// alone.
	window_state.return_hit = 0;
	press(SDL_SCANCODE_RETURN, SDLK_RETURN);
	EXPECT_EQ(window_state.return_hit, 1);
	EXPECT_EQ(window_state.key_pressed, 13);
}

TEST_F(keyboard_test, a_binding_fires_once_per_press)
{
	// Loads the bindings. With only the default command known, the list comes back empty.
	keys.keys_io(0);
	EXPECT_TRUE(keys.key_bindings.empty()) << "the one default command has no key";
	const int c = cmnd.get_cmnd_by_name("sim/operation/none");
	const int before = cmnd.cmnd_down[c];
	// A binding on A's code that asks for key_shift_flag, bound to command c.
	keys.key_bindings.push_back({0x41, key_shift_flag, c, 0});

	// Without Shift the flags are key_down_flag alone, so the binding does not fire.
	press(SDL_SCANCODE_A, SDLK_a);
	EXPECT_EQ(cmnd.cmnd_down[c], before) << "the binding wants Shift";
	press(SDL_SCANCODE_A, SDLK_a, 0, false);

	// The Shift press raises ShiftToggle, so the A that follows carries key_shift_flag with
	// key_down_flag.
	press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
	press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT);
	// cmnd_down counts presses of c, and hold marks the binding as held so that its release can
	// undo the press.
	EXPECT_EQ(cmnd.cmnd_down[c], before + 1);
	EXPECT_EQ(keys.key_bindings[0].hold, 1);
	// A repeated key-down has flags 0, and run_repeat_keys presses nothing again.
	press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, true, true);
	keys.run_repeat_keys();
	EXPECT_EQ(cmnd.cmnd_down[c], before + 1) << "repeats press nothing again";
	// The release brings cmnd_down back to its starting value and clears hold, even though Shift
	// is still down.
	press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, false);
	EXPECT_EQ(cmnd.cmnd_down[c], before);
	EXPECT_EQ(keys.key_bindings[0].hold, 0);

	// Shift is still toggled from above, so only window 999 being open stops the binding here.
	open_window(999);
	press(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT);
	EXPECT_EQ(cmnd.cmnd_down[c], before) << "no commands while window 999 is open";
	keys.keys_io(1);
	EXPECT_EQ(keys.key_bindings.size(), 1u) << "saving changes nothing";
}
