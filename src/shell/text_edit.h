#pragma once
// A line of text being edited: the text, where the cursor stands, what is selected, and what the editing
// keys do to them. Positions are byte offsets into the UTF-8 text, always at the start of a letter.
#include <string>

struct text_edit_struct {
	std::string text;
	size_t cursor = 0;
	size_t anchor = 0; // the selection runs between the anchor and the cursor; none when they are equal

	// Starts editing `s` with all of it selected, so that typing replaces it.
	void start(const std::string& s);
	bool has_selection() const { return anchor != cursor; }
	size_t selection_start() const { return anchor < cursor ? anchor : cursor; }
	size_t selection_end() const { return anchor < cursor ? cursor : anchor; }
	// Typed or pasted text takes the place of the selection.
	void type(const std::string& s);
	// One editing key (toolkit key code and flags): Backspace and Delete (a word with Control), Left and
	// Right (a word with Control), Home and Up, End and Down, each extending the selection with Shift,
	// and Control+A. Other keys change nothing.
	void key(int vkey, int flags);

	// The start of the letter before `i`, and of the one after it.
	size_t before(size_t i) const;
	size_t after(size_t i) const;
};
