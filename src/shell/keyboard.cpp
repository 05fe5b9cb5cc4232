/*
 * Turns raw key events into a toolkit key code, a character and modifier flags, then routes them.
 * Modifier keys only update the toggles. A focused widget gets the key first; Tab then moves
 * focus, and Enter, Escape and Delete set the window's one-frame pulses. Bound keys press and
 * release commands. key_map converts the low byte of the virtual key to a toolkit code. keys_io(0)
 * rebuilds the bindings from default_commands, and run_repeat_keys presses each held binding again
 * every frame.
 */
#include "shell/keyboard.h"

#include "platform/sys_keys.h"
#include "shell/widgets.h"
#include "shell/commands.h"
#include "shell/main_loop.h"

keys_class keys;

// clang-format off
const unsigned char key_map[256] = {
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x09, 0x00, 0x00, 0x0C, 0x0D, 0x00, 0x00,  // 0x00
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x00,  // 0x10
	0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 0x20
	0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x30
	0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,  // 0x40
	0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x50
	0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x00, 0x6D, 0x6E, 0x6F,  // 0x60
	0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,  // 0x70
	0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x80
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0x90
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0xA0
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB5, 0xB0, 0xB7, 0xB1, 0xB9, 0xB8,  // 0xB0
	0xBA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0xC0
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB3, 0xB6, 0xB2, 0xB4, 0xBA,  // 0xD0
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0xE0
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0xF0
};
// clang-format on

namespace {

const int vk_shift = 0x10;
const int scan_left_shift = 0x2A;
const int scan_control = 0x1D;
const int scan_alt = 0x38;
const int scan_num_lock = 0x45; // Pause shares it, without the extended flag
const int scan_caps_lock = 0x3A;
const int scan_scroll_lock = 0x46;

bool is_lock_key(const sys_key_struct& k)
{
	// Lock keys are dropped before any other handling, so they never reach widgets or bindings.
	return (k.scan == scan_num_lock && k.extended) || k.scan == scan_caps_lock || k.scan == scan_scroll_lock;
}

// The character the toolkit reports for its own control keys.
int special_character(int code, int character)
{
	switch (code) {
	case QRKB_VK_BACK: return 8;
	case QRKB_VK_TAB: return 9;
	case QRKB_VK_RETURN: return 13;
	case QRKB_VK_ESCAPE: return 27;
	case QRKB_VK_LEFT: return 0x1C;
	case QRKB_VK_UP: return 0x1E;
	case QRKB_VK_RIGHT: return 0x1D;
	case QRKB_VK_DOWN: return 0x1F;
	case QRKB_VK_DECIMAL: return '.';
	}
	// Example: QRKB_VK_NUMPAD0 + 3 gives '3'. Arrow keys give 0x1C to 0x1F in place of whatever
	// character the event carried.
	if (code >= QRKB_VK_NUMPAD0 && code <= QRKB_VK_NUMPAD9) return '0' + code - QRKB_VK_NUMPAD0;
	return character;
}

} // namespace

int keys_class::handle_key_raw(const sys_event_struct& ev)
{
	const sys_key_struct key = sys_translate_key(ev);
	if (is_lock_key(key)) return 0;
	// Either the left shift scan code or the shift virtual key tracks Shift. Each toggle follows
	// the down state, and the key itself goes no further.
	if (key.scan == scan_left_shift || key.vkey == vk_shift) {
		ShiftToggle = key.down;
		return 0;
	}
	if (key.scan == scan_control) {
		ControlToggle = key.down;
		return 0;
	}
	if (key.scan == scan_alt) {
		OptionKeyToggle = key.down;
		return 0;
	}

	// A key that produces no character reports its key byte as the character.
	const int key_byte = key.vkey & 0xFF;
	int character = key.character ? key.character : key_byte;
	int flags = 0;
	if (ShiftToggle) flags |= key_shift_flag;
	if (ControlToggle) flags |= key_control_flag;
	if (OptionKeyToggle) flags |= key_alt_flag;
	// An auto-repeat gets neither the down flag nor the up flag.
	if (key.down && !key.repeat) flags |= key_down_flag;
	if (!key.down) flags |= key_up_flag;
	// The index is masked to one byte, so it always lies within the 256 entries.
	const int code = key_map[key_byte];
	character = special_character(code, character);
	// A repeat without modifiers, and with neither a character nor a known code, is dropped.
	if (flags == 0 && character == 0 && code == 0) return 0;
	// A key that presses or answers something ends the input of the frame: the keys after it go to
	// whatever it leads to.
	const bool presses = code == QRKB_VK_RETURN || code == QRKB_VK_ENTER || code == ' ';
	if (key.down && (presses || code == QRKB_VK_ESCAPE)) window_state.input_acts = 1;

	// A key that the focused widget takes skips Tab, pulses and bindings.
	if (BTN_dispatch_to_focus(character, code, flags)) return 1;
	if (key.down && code == QRKB_VK_TAB) BTN_move_key_focus((flags & key_shift_flag) ? -1 : 1);
	// Enter that presses the focused button is not also the window's Enter.
	const bool pressed_focus = key.down && !key.repeat && presses && BTN_press_key_focus();
	if (key.down && !pressed_focus) {
		if (code == QRKB_VK_RETURN || code == QRKB_VK_ENTER) window_state.return_hit = 1;
		if (code == QRKB_VK_ESCAPE) window_state.escape_hit = 1;
		if (code == QRKB_VK_DELETE || code == QRKB_VK_BACK) window_state.delete_hit = 1;
	}
	// In any window but 0, Enter closes a closable panel through shell_handle_click(1) and goes no
	// further.
	if (window_state.top_win_now != 0 && window_state.return_hit) {
		shell_handle_click(1);
		return 1;
	}
	// key_pressed keeps the last character; a key without one leaves it unchanged.
	if (character) window_state.key_pressed = character;
	global_vkey_hit = code;
	global_flag_hit = flags;
	// Window 999 never runs key commands. Elsewhere Enter always does; other known keys do only
	// while no message is being typed.
	if (window_state.top_win_now != 999 &&
	    (code == QRKB_VK_ENTER || code == QRKB_VK_RETURN || (code != 0 && window_state.typing_message == 0)))
		execute_key_cmnd(code, flags);
	return 1;
}

void keys_class::execute_key_cmnd(int vkey, int flags)
{
	for (key_binding& b : key_bindings) {
		if (b.vkey != vkey) continue;
		// A press needs the held modifiers to match exactly: Shift+key down gives flags 9, and 9 &
		// 7 = 1 matches a binding with flag 1. A release needs only hold, so letting go of Shift
		// first still releases the command.
		if (b.flag == (flags & key_modifier_flags) && (flags & key_down_flag)) {
			cmnd.press_one(b.cmnd);
			b.hold = 1;
		}
		if (b.hold && (flags & key_up_flag)) {
			cmnd.release_one(b.cmnd);
			b.hold = 0;
		}
	}
}

void keys_class::run_repeat_keys()
{
	for (const key_binding& b : key_bindings)
		if (b.hold) cmnd.press_always(b.cmnd);
}

void keys_class::keys_io(int save)
{
	if (save) return; // bindings are not saved
	// Bindings are rebuilt from scratch, with command names resolved to indices. Entries without a
	// key are skipped, and no binding starts held.
	key_bindings.clear();
	for (const prebuilt_command& d : default_commands)
		if (d.def_cmnd_vkey != 0) key_bindings.push_back({d.def_cmnd_vkey, d.def_cmnd_flag, cmnd.get_cmnd_by_name(d.def_cmnd_names), 0});
}
