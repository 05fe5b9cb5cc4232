#include "mkdisc_patch.h"

#include <zstd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "io/files.h"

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

// The smallest window that reaches from the end of the new copy back to the start of the earlier one.
static int window_log(size_t reach)
{
	ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
	int log = bounds.lowerBound;
	while (log < bounds.upperBound && (size_t(1) << log) < reach) ++log;
	return log;
}

static std::unique_ptr<ZSTD_CCtx, cctx_free_struct> patch_encoder(const mapped_struct& base, const mapped_struct& target)
{
	std::unique_ptr<ZSTD_CCtx, cctx_free_struct> cctx(ZSTD_createCCtx());
	if (!cctx) fail("no memory for the patch encoder");
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, patch_level(target.size));
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, window_log(base.size + target.size));
	ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1); // the updater sizes its output by it
	ZSTD_CCtx_setPledgedSrcSize(cctx.get(), target.size);
	ZSTD_CCtx_refPrefix(cctx.get(), base.view, base.size);
	return cctx;
}

bool make_patch(const std::string& base_path, const std::string& target_path, const std::string& patch_path, uint64_t limit)
{
	mapped_struct base(base_path), target(target_path);
	auto cctx = patch_encoder(base, target);
	std::unique_ptr<FILE, file_close_struct> out(fopen(patch_path.c_str(), "wb"));
	if (!out) fail("cannot write '" + patch_path + "'");
	std::vector<char> chunk(out_chunk);
	ZSTD_inBuffer in = {target.view, target.size, 0};
	uint64_t written = 0;
	for (size_t left = 1; left != 0 && written <= limit;) {
		ZSTD_outBuffer o = {chunk.data(), chunk.size(), 0};
		left = ZSTD_compressStream2(cctx.get(), &o, &in, ZSTD_e_end);
		if (ZSTD_isError(left)) fail("cannot make the patch of '" + target_path + "': " + ZSTD_getErrorName(left));
		if (fwrite(chunk.data(), 1, o.pos, out.get()) != o.pos) fail("cannot write '" + patch_path + "'");
		written += o.pos;
	}
	if (fclose(out.release()) != 0) fail("cannot write '" + patch_path + "'");
	if (written <= limit) return true;
	remove(patch_path.c_str());
	return false;
}
