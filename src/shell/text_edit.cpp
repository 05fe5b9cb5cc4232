/*
 * Applies typed text and editing keys to a text_edit_struct, stepping through UTF-8 text by whole
 * letters or by words. before and after skip continuation bytes, the word helpers repeat them
 * across separators, and type replaces the selection; key picks a new cursor and moves the anchor
 * with it unless Shift holds the selection.
 */
#include "shell/text_edit.h"

#include "shell/keyboard.h"

namespace {

// A UTF-8 continuation byte has its top two bits 10: 0xA9 & 0xC0 gives 0x80.
bool continues_letter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Words of a path end at its separators and blanks.
bool separates_words(char c) { return c == '/' || c == ' '; }

} // namespace

size_t text_edit_struct::before(size_t i) const
{
	// Already at the start there is no letter before, so the position stays 0.
	if (i == 0) return 0;
	--i;
	while (i > 0 && continues_letter(text[i])) --i;
	return i;
}

size_t text_edit_struct::after(size_t i) const
{
	if (i >= text.size()) return text.size();
	++i;
	while (i < text.size() && continues_letter(text[i])) ++i;
	return i;
}

void text_edit_struct::start(const std::string& s)
{
	text = s;
	anchor = 0;
	cursor = text.size();
}

void text_edit_struct::type(const std::string& s)
{
	const size_t from = selection_start();
	// With no selection, from equals the cursor and nothing is removed, so this inserts.
	text.replace(from, selection_end() - from, s);
	cursor = anchor = from + s.size();
}

namespace {

// Where a move of the cursor from `i` by a word ends: past the separators next to it, then to the
// far end of the word.
size_t word_before(const text_edit_struct& e, size_t i)
{
	while (i > 0 && separates_words(e.text[i - 1])) i = e.before(i);
	while (i > 0 && !separates_words(e.text[i - 1])) i = e.before(i);
	return i;
}

size_t word_after(const text_edit_struct& e, size_t i)
{
	while (i < e.text.size() && separates_words(e.text[i])) i = e.after(i);
	while (i < e.text.size() && !separates_words(e.text[i])) i = e.after(i);
	return i;
}

} // namespace

void text_edit_struct::key(int vkey, int flags)
{
	const bool shift = flags & key_shift_flag, control = flags & key_control_flag;
	size_t to = cursor;
	switch (vkey) {
	case QRKB_VK_BACK:
	case QRKB_VK_DELETE:
		// Without a selection the anchor is pushed one letter or word away, so type("") deletes
		// that span.
		if (!has_selection()) anchor = vkey == QRKB_VK_BACK ? (control ? word_before(*this, cursor) : before(cursor))
		                                                  : (control ? word_after(*this, cursor) : after(cursor));
		return type("");
	case 'A':
		if (control) anchor = 0, cursor = text.size();
		return;
	case QRKB_VK_LEFT:
		// Left without Shift first collapses a selection to its start.
		to = control ? word_before(*this, cursor) : has_selection() && !shift ? selection_start() : before(cursor);
		break;
	case QRKB_VK_RIGHT:
		to = control ? word_after(*this, cursor) : has_selection() && !shift ? selection_end() : after(cursor);
		break;
	case QRKB_VK_HOME:
	case QRKB_VK_UP: to = 0; break;
	case QRKB_VK_END:
	case QRKB_VK_DOWN: to = text.size(); break;
	default: return;
	}
	cursor = to;
	// Without Shift the anchor follows, so any selection ends.
	if (!shift) anchor = cursor;
}
