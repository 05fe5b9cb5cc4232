#include "mkdisc_patch.h"

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "io/files.h"
#include "io/patch.h"

// Level 19 finds nearly every match with the earlier copy; above 256 MB it would take minutes a file, and
// level 9 with long-distance matching finds the long matches all the same.
static int patch_level(size_t size) { return size <= (256u << 20) ? 19 : 9; }
static const size_t out_chunk = 1 << 20;

[[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

namespace {
// A whole file mapped read-only.
struct mapped_struct {
	explicit mapped_struct(const std::string& path)
	{
		sys_file_class file;
		sys_status_struct st;
		int err = open_for_reading(path, file);
		if (!err) err = file.status(st);
		if (!err && st.size > 0) view = file.map(size_t(st.size), err);
		if (err) fail("cannot read '" + path + "': " + error_str(err));
		size = size_t(st.size);
	}
	~mapped_struct() { sys_unmap(view, size); }
	const char* view = nullptr;
	size_t size = 0;
};

struct cctx_free_struct {
	void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct file_close_struct {
	void operator()(FILE* f) const { fclose(f); }
};
} // namespace

// The smallest window that reaches from the end of a segment back to the start of its slice.
static int window_log(size_t reach)
{
	ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
	int log = bounds.lowerBound;
	while (log < bounds.upperBound && (size_t(1) << log) < reach) ++log;
	return log;
}

// The segment of the new copy (of `new_size` bytes) that begins at `at`, and its slice of the earlier copy:
// the same range widened by half a segment on each side, so that what an insertion or a deletion before
// it shifted by up to that much still matches.
static patch_segment_struct plan_segment(uint64_t at, uint64_t new_size, uint64_t segment, uint64_t old_size)
{
	uint64_t margin = segment / 2, end = at + std::min(segment, new_size - at);
	uint64_t from = std::min(old_size, at > margin ? at - margin : 0), to = std::min(old_size, end + margin);
	return {from, to - from, end - at, 0};
}

static std::vector<patch_segment_struct> plan_segments(uint64_t old_size, uint64_t new_size, uint64_t segment)
{
	std::vector<patch_segment_struct> segments;
	uint64_t at = 0;
	do {
		segments.push_back(plan_segment(at, new_size, segment, old_size));
		at += segments.back().new_size;
	} while (at < new_size);
	return segments;
}

static std::unique_ptr<ZSTD_CCtx, cctx_free_struct> patch_encoder(size_t target_size)
{
	std::unique_ptr<ZSTD_CCtx, cctx_free_struct> cctx(ZSTD_createCCtx());
	if (!cctx) fail("no memory for the patch encoder");
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, patch_level(target_size));
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1); // the decoder's check of each segment's length
	return cctx;
}

// Writes the frame of segment `s`, whose new bytes begin at `at`, to `out`; its length goes into `s`.
// Stops early once `written` passes `limit`.
static void write_frame(ZSTD_CCtx* cctx, const mapped_struct& base, const mapped_struct& target, uint64_t at, patch_segment_struct& s,
                        FILE* out, uint64_t& written, uint64_t limit, const std::string& patch_path)
{
	ZSTD_CCtx_reset(cctx, ZSTD_reset_session_only);
	ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log(size_t(s.old_size + s.new_size)));
	ZSTD_CCtx_setPledgedSrcSize(cctx, s.new_size);
	ZSTD_CCtx_refPrefix(cctx, base.view + s.old_offset, size_t(s.old_size));
	std::vector<char> chunk(out_chunk);
	ZSTD_inBuffer in = {target.view + at, size_t(s.new_size), 0};
	for (size_t left = 1; left != 0 && written <= limit;) {
		ZSTD_outBuffer o = {chunk.data(), chunk.size(), 0};
		left = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_end);
		if (ZSTD_isError(left)) fail("cannot make the patch '" + patch_path + "': " + ZSTD_getErrorName(left));
		if (fwrite(chunk.data(), 1, o.pos, out) != o.pos) fail("cannot write '" + patch_path + "'");
		written += o.pos;
		s.frame_size += o.pos;
	}
}

// The header at the start of `out`: first a stand-in of its length, then, once the frames' lengths are
// known, over it. Its length.
static size_t write_header(FILE* out, const std::vector<patch_segment_struct>& segments, const std::string& patch_path)
{
	std::string header = patch_header(segments);
	if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header.data(), 1, header.size(), out) != header.size()) fail("cannot write '" + patch_path + "'");
	return header.size();
}

bool make_patch(const std::string& base_path, const std::string& target_path, const std::string& patch_path, uint64_t limit, uint64_t segment)
{
	mapped_struct base(base_path), target(target_path);
	auto cctx = patch_encoder(target.size);
	std::vector<patch_segment_struct> segments = plan_segments(base.size, target.size, std::max<uint64_t>(segment, 1));
	std::unique_ptr<FILE, file_close_struct> out(fopen(patch_path.c_str(), "wb"));
	if (!out) fail("cannot write '" + patch_path + "'");
	uint64_t written = write_header(out.get(), segments, patch_path), at = 0;
	for (patch_segment_struct& s : segments) {
		if (written > limit) break;
		write_frame(cctx.get(), base, target, at, s, out.get(), written, limit, patch_path);
		at += s.new_size;
	}
	if (written <= limit) write_header(out.get(), segments, patch_path);
	if (fclose(out.release()) != 0) fail("cannot write '" + patch_path + "'");
	if (written <= limit) return true;
	remove(patch_path.c_str());
	return false;
}
