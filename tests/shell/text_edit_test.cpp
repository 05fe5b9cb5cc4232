// The editing of a line of text: the cursor, the selection and the editing keys.
#include <gtest/gtest.h>

#include <vector>

#include "shell/keyboard.h"
#include "shell/text_edit.h"

namespace {

// One step: a key with its flags, or text typed (key 0).
struct step_struct {
	// A key of 0 marks a typing step and then only `text` is used; any other key goes to key()
	// with `flags`.
	int key, flags;
	const char* text;
};

// Short names keep the case table readable.
const int shift = key_shift_flag, control = key_control_flag;

TEST(text_edit, keys_and_typing_change_the_text_cursor_and_selection)
{
	// Each case starts an editor on `start`, applies the steps in order, then checks text, anchor
	// and cursor as byte offsets; anchor equal to cursor means no selection. start() selects the
	// whole text: with no handled key, "abc" keeps anchor 0 and cursor 3, and typing "/new" over
	// "/old/path/" leaves the cursor at byte 4. A multi-byte letter moves as one: End then Left on
	// four bytes goes from byte 4 to byte 2.
	struct case_struct {
		const char* what;
		const char* start;
		std::vector<step_struct> steps;
		const char* text;
		size_t anchor, cursor;
	} cases[] = {
		{"typing replaces the text selected at the start", "/old/path/", {{0, 0, "/new"}}, "/new", 4, 4},
		{"an arrow ends the selection at its side", "abc", {{QRKB_VK_LEFT, 0, ""}, {0, 0, "x"}}, "xabc", 1, 1},
		{"Right goes past the end of the selection", "abc", {{QRKB_VK_RIGHT, 0, ""}, {0, 0, "x"}}, "abcx", 4, 4},
		{"Home and Delete", "abc", {{QRKB_VK_HOME, 0, ""}, {QRKB_VK_DELETE, 0, ""}}, "bc", 0, 0},
		{"End and Backspace", "abc", {{QRKB_VK_END, 0, ""}, {QRKB_VK_BACK, 0, ""}}, "ab", 2, 2},
		{"Backspace takes a whole letter", "a\xC3\xA9", {{QRKB_VK_END, 0, ""}, {QRKB_VK_BACK, 0, ""}}, "a", 1, 1},
		{"the arrows step over whole letters", "\xC3\xA9\xC3\xA9", {{QRKB_VK_END, 0, ""}, {QRKB_VK_LEFT, 0, ""}}, "\xC3\xA9\xC3\xA9", 2, 2},
		{"Backspace with a selection takes it all", "/a/b", {{QRKB_VK_BACK, 0, ""}}, "", 0, 0},
		{"Control+Backspace takes the word before", "/home/Jeux vid\xC3\xA9o/", {{QRKB_VK_END, 0, ""}, {QRKB_VK_BACK, control, ""}}, "/home/Jeux ", 11, 11},
		{"Control+Delete takes the word after", "/a/bcd/e", {{QRKB_VK_HOME, 0, ""}, {QRKB_VK_RIGHT, 0, ""}, {QRKB_VK_RIGHT, 0, ""}, {QRKB_VK_DELETE, control, ""}}, "/a/e", 2, 2},
		{"Shift extends the selection", "abcd", {{QRKB_VK_HOME, 0, ""}, {QRKB_VK_RIGHT, shift, ""}, {QRKB_VK_RIGHT, shift, ""}, {0, 0, "X"}}, "Xcd", 1, 1},
		{"Control+A selects everything again", "abc", {{QRKB_VK_END, 0, ""}, {'A', control, ""}, {0, 0, "z"}}, "z", 1, 1},
		{"Up and Down are Home and End", "abc", {{QRKB_VK_UP, 0, ""}, {0, 0, "<"}, {QRKB_VK_DOWN, 0, ""}, {0, 0, ">"}}, "<abc>", 5, 5},
		{"Control+Left moves by words", "/one/two", {{QRKB_VK_END, 0, ""}, {QRKB_VK_LEFT, control, ""}, {0, 0, "_"}}, "/one/_two", 6, 6},
		{"other keys change nothing", "abc", {{'A', 0, ""}, {QRKB_VK_TAB, 0, ""}}, "abc", 0, 3},
	};
	for (const case_struct& c : cases) {
		// A fresh editor for each case, so no selection carries over between cases.
		text_edit_struct e;
		e.start(c.start);
		for (const step_struct& s : c.steps) {
			if (s.key) e.key(s.key, s.flags);
			else e.type(s.text);
		}
		EXPECT_EQ(e.text, c.text) << c.what;
		EXPECT_EQ(e.anchor, c.anchor) << c.what;
		EXPECT_EQ(e.cursor, c.cursor) << c.what;
	}
}

} // namespace
