/*
 * Remembers, for each destination folder, the signature each installed file had, together with its
 * size, times, inode and device, so that a later examination can take the signature instead of
 * reading the file again. load maps the memory file, and parse accepts it only in exactly the form
 * save writes and only for the same destination and digest. recall answers from the records sorted
 * by path. During an examination, start clears the records, note collects them (remember_installed
 * adds files just installed), and save rewrites the file only when something was learnt.
 */
#include "installer/core/signature_memory.h"

#include <algorithm>
#include <chrono>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "installer/core/choose.h"
#include "io/files.h"
#include "io/replace_file.h"
#include "io/md5.h"
#include "io/mapped_text.h"
#include "platform/sys_files.h"
#include "runtime/diag_log.h"

sig_memory_class sig_memory;
int full_examination = 0;

static const int memory_version = 2;
static const char memory_tag[] = "SIGNATURES";
// A file changed within this long of the moment its record was written may have kept its times.
static const int64_t racy_ns = 2000000000;

file_stamp_struct stamp_of(const sys_status_struct& st)
{
	file_stamp_struct s;
	s.size = st.size;
	s.mtime_ns = st.mtime_ns;
	s.ctime_ns = st.ctime_ns;
	s.ino = st.ino;
	s.dev = st.dev;
	return s;
}

// Names the memory after the hex digest of the destination path, so each destination has its own
// file in the cache folder.
std::string sig_memory_path(const std::string& dest)
{
	digest_class name;
	name.update(dest.data(), dest.size());
	return sys_cache_folder() + "velmora/signatures-" + name.hex() + ".txt";
}

// The cache folder comes from the environment: a name the program's paths cannot carry means no
// memory, not the end of the run.
static bool usable_path(const std::string& path)
{
	return path.size() <= max_path_len && !has_foreign_separator(path) && users_own_place(path, "the signature memory");
}

sig_memory_class::sig_memory_class() = default;
sig_memory_class::~sig_memory_class() = default;

void sig_memory_class::forget_loaded()
{
	loaded.clear();
	loaded.shrink_to_fit();
	file.reset();
	loaded_dest.clear();
}

// A cursor over the memory file's text that fails on anything but the exact form it was written in.
namespace {
struct line_reader_struct {
	const char* p;
	const char* end;
	// Once a read fails, p moves to end and every later read fails too, so parse can check ok once
	// at the end.
	bool ok = true;

	template <class T> T number(char after)
	{
		T value = 0;
		auto [next, ec] = std::from_chars(p, end, value);
		// The number must be followed at once by `after`: "12 " with after ' ' reads 12, while
		// "12x", or a number at the very end of the text, fails.
		ok = ok && ec == std::errc() && next < end && *next == after;
		p = ok ? next + 1 : end;
		return value;
	}
	std::string_view word(size_t len, char after)
	{
		ok = ok && size_t(end - p) > len && p[len] == after;
		if (!ok) return {};
		std::string_view w(p, len);
		p += len + 1;
		return w;
	}
	std::string_view rest_of_line()
	{
		const char* eol = std::find(p, end, '\n');
		// A line must be non-empty and end in a newline; a last line without one fails.
		ok = ok && eol < end && eol > p;
		std::string_view w(p, ok ? size_t(eol - p) : 0);
		p = ok ? eol + 1 : end;
		return w;
	}
	bool literal(std::string_view text)
	{
		ok = ok && size_t(end - p) >= text.size() && std::string_view(p, text.size()) == text;
		if (ok) p += text.size();
		return ok;
	}
};

bool is_signature(std::string_view s)
{
	return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
} // namespace

// The body ends with "END " and the MD5 of everything before that line: a memory cut short or
// changed in any byte is not taken for a memory.
static const char* checked_end(const xmap_class& m)
{
	// "END ", 32 hex digits and a newline: 37 bytes at the very end of the file, starting a line
	// of their own.
	const size_t tail = 4 + 32 + 1;
	if (m.mEnd - m.mBegin < ptrdiff_t(tail)) return nullptr;
	const char* end_line = m.mEnd - tail;
	std::string_view line(end_line, tail);
	if (line.substr(0, 4) != "END " || line.back() != '\n' || (end_line > m.mBegin && end_line[-1] != '\n')) return nullptr;
	digest_class sig;
	sig.update(m.mBegin, size_t(end_line - m.mBegin));
	return sig.hex() == line.substr(4, 32) ? end_line : nullptr;
}

static const char* digest_name(digest_kind kind) { return kind == digest_kind::sha256 ? "SHA256" : "MD5"; }

bool sig_memory_class::parse(const std::string& dest, digest_kind kind)
{
	static const int versions[] = {memory_version, 0};
	const char* body_end = checked_end(*file);
	if (!body_end || !file->check_file(bin_code_text, versions, memory_tag, nullptr)) return false;
	line_reader_struct r{file->mCrt, body_end};
	r.literal("DEST ");
	// A memory of another destination or digest is refused, so its stamps are never matched
	// against these files.
	if (r.rest_of_line() != dest) return false;
	r.literal("DIGEST ");
	if (r.rest_of_line() != digest_name(kind)) return false;
	r.literal("WRITTEN ");
	written_ns = r.number<int64_t>('\n');
	// Records go up to the END line. Each holds size, mtime, ctime, inode, device, a 32-digit
	// lowercase signature and the relative path up to the line's end.
	while (r.ok && r.p < r.end) {
		loaded_struct rec;
		rec.stamp.size = r.number<uint64_t>(' ');
		rec.stamp.mtime_ns = r.number<int64_t>(' ');
		rec.stamp.ctime_ns = r.number<int64_t>(' ');
		rec.stamp.ino = r.number<uint64_t>(' ');
		rec.stamp.dev = r.number<uint64_t>(' ');
		std::string_view sig = r.word(32, ' ');
		rec.rel = r.rest_of_line();
		if (!r.ok || !is_signature(sig)) return false;
		rec.sig = std::string(sig);
		loaded.push_back(rec);
	}
	return r.ok;
}

void sig_memory_class::load(const std::string& dest, digest_kind kind)
{
	forget_loaded();
	std::string path = sig_memory_path(dest);
	if (!usable_path(path)) return;
	file = std::make_unique<xmap_class>(path);
	if (!file->mBegin) return forget_loaded();
	if (!parse(dest, kind)) {
		diag_log << "The signature memory " << path << " is damaged, not this destination's or of another digest: every file is read afresh.\n";
		return forget_loaded();
	}
	// Sorted by relative path so that recall can search by halves.
	std::sort(loaded.begin(), loaded.end(), [](const loaded_struct& a, const loaded_struct& b) { return a.rel < b.rel; });
	loaded_dest = dest;
}

bool sig_memory_class::recall(const std::string& path, const file_stamp_struct& now, std::string& sig) const
{
	if (loaded.empty() || path.compare(0, loaded_dest.size(), loaded_dest) != 0) return false;
	std::string_view rel = std::string_view(path).substr(loaded_dest.size());
	auto it = std::lower_bound(loaded.begin(), loaded.end(), rel, [](const loaded_struct& a, std::string_view b) { return a.rel < b; });
	if (it == loaded.end() || it->rel != rel || !(it->stamp == now)) return false;
	// A file whose mtime or ctime lies within two seconds before the memory was written, or after
	// it, is read afresh. With the memory written at 100 s, a file of 99 s gives 101 > 100 and is
	// refused, since it may have changed again without its stamp moving.
	if (now.mtime_ns + racy_ns > written_ns || now.ctime_ns + racy_ns > written_ns) return false;
	sig = std::string(it->sig);
	return true;
}

void sig_memory_class::start(digest_kind kind)
{
	records_kind = kind;
	records.clear();
	records.shrink_to_fit();
	dirty = false;
}

void sig_memory_class::note(size_t i, const file_stamp_struct& stamp, const std::string& sig, bool learnt)
{
	records.push_back({i, stamp, sig});
	// Only learnt records make save write. Records noted from the memory itself are kept too, so a
	// rewrite still carries them.
	dirty = dirty || learnt;
}

// On the clock of the files' times.
static int64_t now_ns()
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int sig_memory_class::save(const std::string& dest)
{
	// With nothing learnt, nothing is written and 0 is returned.
	if (!dirty) return 0;
	std::string text = "I\n" + std::to_string(memory_version) + " version\n" + memory_tag + "\nDEST " + dest + "\nDIGEST " +
	                   digest_name(records_kind) + "\nWRITTEN " + std::to_string(now_ns()) + "\n";
	char numbers[120];
	// A file installed after the examination noted it has its later record only.
	std::stable_sort(records.begin(), records.end(), [](const record_struct& a, const record_struct& b) { return a.history < b.history; });
	for (size_t k = 0; k < records.size(); ++k) {
		const record_struct& r = records[k];
		// After the stable sort, the records of one file lie together in the order noted, so only
		// the last of them is written. Records whose index lies beyond sim_info.files are skipped.
		if (r.history >= sim_info.files.size() || (k + 1 < records.size() && records[k + 1].history == r.history)) continue;
		std::string rel = sim_info.files[r.history].versions.back().path;
		trim_dest_folder(rel);
		snprintf(numbers, sizeof numbers, "%" PRIu64 " %" PRId64 " %" PRId64 " %" PRIu64 " %" PRIu64 " ", r.stamp.size,
		         r.stamp.mtime_ns, r.stamp.ctime_ns, r.stamp.ino, r.stamp.dev);
		text.append(numbers).append(std::string(r.sig)).append(" ").append(rel).append("\n");
	}
	digest_class sig;
	sig.update(text.data(), text.size());
	// The END line closes the body with the digest that checked_end verifies on load.
	text += "END " + sig.hex() + "\n";

	std::string path = sig_memory_path(dest), folder;
	if (!usable_path(path)) return 0;
	get_path_with_path(folder, path);
	make_folder(sys_cache_folder());
	make_folder(folder);
	sweep_stale_parts(folder);
	replace_file_class out(path);
	int code = out.open();
	if (!code) code = out.write(text.data(), text.size());
	if (!code) code = out.commit();
	// On failure dirty stays set, so a later save tries again; the error code is returned.
	if (code) diag_log << "Cannot write the signature memory " << path << ": " << error_str(code) << "\n";
	else dirty = false;
	return code;
}

void remember_installed(int history, int code)
{
	// Only a successful install of a known file is noted, and an empty or missing file is not. The
	// record takes the signature the version wants and is marked as learnt, so the next save
	// writes it.
	if (code || history < 0 || size_t(history) >= sim_info.files.size()) return;
	const file_version_struct& v = sim_info.files[history].versions.back();
	sys_status_struct st;
	if (file_status(dest_path_exp_of(v.path), st) == 0 && st.kind == sys_kind::file && st.size > 0)
		sig_memory.note(size_t(history), stamp_of(st), v.sig_want, true);
}

void save_remembered(const std::string& dest_now) { sig_memory.save(dest_now); }
