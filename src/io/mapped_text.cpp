/*
 * Maps a file read-only and walks it with one cursor: retry maps the file and puts the cursor at
 * its start, check_file reads the header ouf_open writes and leaves the cursor on the body, and
 * the inline readers in the header move the cursor forward from there.
 */
#include "io/mapped_text.h"

#include <cerrno>
#include <cstring>

#include "io/files.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"


xmap_class::xmap_class(const std::string& path)
{
	// An empty path maps nothing, so mBegin stays null and check_file returns 0.
	if (!path.empty()) retry(path);
}

xmap_class::~xmap_class() { release(); }

void xmap_class::release()
{
	if (mBegin) sys_unmap(mBegin, size_t(mEnd - mBegin));
	// Resetting all three pointers lets retry map another file into the same object.
	mBegin = mCrt = mEnd = nullptr;
}

const char* xmap_class::retry(const std::string& path)
{
	check_path(path);
	release();
	// The mapping outlives the open file.
	sys_file_class file;
	sys_status_struct st;
	// An empty file gives null just as a missing one does, and nothing stays mapped.
	if (open_for_reading(path, file) || file.status(st) || st.size == 0) return nullptr;
	int err = 0;
	const char* view = file.map(size_t(st.size), err);
	if (!view) {
		raise_alert(0, "Xmapped file ran out of memory", "", "", "", t_alert);
		diag_log_here() << "Mem file error.  Err=" << err << ", file=" << path << "\n";
		return nullptr;
	}
	mBegin = mCrt = view;
	mEnd = mBegin + st.size;
	return mBegin;
}

void xmap_class::forget_passed() { sys_forget_mapped(mBegin, mCrt); }

int xmap_class::match_here(const char* word, bool eol_ends)
{
	size_t len = strlen(word);
	const char* after = mCrt + len;
	// The word must fit in the bytes left; at the end of the mapping it counts only when eol_ends,
	// as the end of the file ends the line.
	bool ok = size_t(mEnd - mCrt) >= len && memcmp(mCrt, word, len) == 0 &&
	          (after < mEnd ? (is_white(*after) || (eol_ends && is_eol(*after))) : eol_ends);
	if (ok) mCrt = after;
	return ok;
}

int xmap_class::check_file(int type, const int* versions, const char* tag, std::string* header_text)
{
	if (type != bin_code_binary && type != bin_code_text)
		raise_alert(0, "Bad check_file type!", "", "", "", t_exit);
	if (!mBegin || mBegin == mEnd) return 0;
	mCrt = mBegin;

	int marker = read_byte(), version;
	// The text marker stands alone on the first line, so the version is read from the line after
	// it.
	if (type == bin_code_text) {
		skip_line();
		if (marker != 'A' && marker != 'I') return 0;
		version = read_int();
		std::string rest = read_rest();
		if (header_text) *header_text = rest;
		skip_eol();
	} else {
		if (marker != 'a' && marker != 'i') return 0;
		rev_inf_bin = marker == 'a';
		version = read_int_bin();
	}

	bool known = false;
	// The list ends at 0, so a version of 0 never matches.
	for (const int* v = versions; *v; ++v) known = known || *v == version;
	if (!known) return 0;
	if (!tag) return version;

	const char* before = mCrt;
	skip_white();
	if (!match_here(tag, true)) {
		// The cursor goes back to before the skipped white, as it was after the version.
		mCrt = before;
		return 0;
	}
	skip_line();
	return version;
}
