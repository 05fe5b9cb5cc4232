#include "io/patch.h"

#define ZSTD_STATIC_LINKING_ONLY // the decoder writing straight into the mapped output (stable buffer)
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/files.h"
#include "io/md5.h"

static const size_t patch_chunk = 1 << 20; // the patch is read in pieces of this size
// The decoder is fed this much of the patch a call, so that the output grows by a few blocks at a time
// (a block of unchanged bytes takes a few bytes of the patch and gives up to 128 KB).
static const size_t feed_step = 512;
// The signature follows the output in pieces of this size, taken while they are still in the cache.
static const size_t sign_step = 1 << 20;

namespace {
struct dctx_free_struct {
	void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Takes the signature of the output on a thread of its own, behind the decoder: the two share the work
// of a large file that one thread would do twice over (write it, then read it again for the signature).
class output_signer_class {
public:
	explicit output_signer_class(replace_file_class& file) : out(file), thread([this] { follow(); }) {}
	~output_signer_class() { finish(); }
	// The output is made up to `pos`.
	void made(size_t pos)
	{
		std::lock_guard<std::mutex> hold(lock);
		ready = pos;
		wake.notify_one();
	}
	// Waits until all that was made is signed.
	void finish()
	{
		{
			std::lock_guard<std::mutex> hold(lock);
			done = true;
			wake.notify_one();
		}
		if (thread.joinable()) thread.join();
	}

private:
	replace_file_class& out;
	std::mutex lock;
	std::condition_variable wake;
	size_t ready = 0; // how far the output is made
	bool done = false;
	std::thread thread;

	void follow()
	{
		std::unique_lock<std::mutex> hold(lock);
		for (size_t signed_up_to = 0;;) {
			wake.wait(hold, [&] { return done || ready > signed_up_to; });
			if (ready == signed_up_to) return; // done, and all of it signed
			const size_t up_to = ready;
			hold.unlock();
			while (signed_up_to < up_to) {
				signed_up_to = std::min(up_to, signed_up_to + sign_step);
				out.mapped_written(signed_up_to);
			}
			hold.lock();
		}
	}
};

// A file mapped read-only for as long as it lives.
struct mapped_input_struct {
	~mapped_input_struct() { sys_unmap(view, size); }
	const char* view = nullptr;
	size_t size = 0;
};
} // namespace

static int failed(int code, const std::string& why, std::string& reason)
{
	reason = why;
	return set_err_loc(code);
}

static int map_installed(const std::string& path, mapped_input_struct& installed, std::string& reason)
{
	sys_file_class file;
	sys_status_struct st;
	int err = open_for_reading(path, file);
	if (!err) err = file.status(st);
	if (!err && st.size > SIZE_MAX) err = EFBIG;
	if (!err && st.size > 0) installed.view = file.map(size_t(st.size), err);
	if (err) return failed(err, "the installed file cannot be read: " + error_str(err), reason);
	installed.size = size_t(st.size);
	return 0;
}

static int decoder_failure(size_t r, std::string& reason)
{
	int code = ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation ? ENOMEM : err_archive_data;
	return failed(code, std::string("the patch cannot be decoded: ") + ZSTD_getErrorName(r), reason);
}

// Decodes one piece of the patch into `output`, telling `signer` of each megabyte made. `left` is what the
// frame still needs: 0 once it is whole.
static int decode_piece(ZSTD_DCtx* dctx, ZSTD_inBuffer input, ZSTD_outBuffer& output, size_t& left, output_signer_class& signer,
                        std::string& reason)
{
	size_t told = output.pos;
	while (input.pos < input.size) {
		if (left == 0) return failed(err_archive_data, "the patch goes on after its end", reason);
		ZSTD_inBuffer step = {input.src, std::min(input.size, input.pos + feed_step), input.pos};
		left = ZSTD_decompressStream(dctx, &output, &step);
		if (ZSTD_isError(left)) return decoder_failure(left, reason);
		input.pos = step.pos;
		if (output.pos - told >= sign_step) signer.made(told = output.pos);
	}
	signer.made(output.pos);
	return 0;
}

// Decodes the patch, whose first piece is in `in`, into the mapped `output`; the patch's own signature is
// taken on the way, the output's behind the decoder.
static int decode(sys_file_class& patch, std::vector<char>& in, size_t got, const mapped_input_struct& installed,
                  replace_file_class& file, ZSTD_outBuffer output, digest_class& patch_sig, std::string& reason)
{
	std::unique_ptr<ZSTD_DCtx, dctx_free_struct> dctx(ZSTD_createDCtx());
	if (!dctx) return failed(ENOMEM, "no memory for the patch's decoder", reason);
	ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
	ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1);
	ZSTD_DCtx_refPrefix(dctx.get(), installed.view, installed.size);
	output_signer_class signer(file);
	size_t left = 1;
	while (got > 0) {
		patch_sig.update(in.data(), got);
		if (int err = decode_piece(dctx.get(), {in.data(), got, 0}, output, left, signer, reason)) return err;
		if (int err = patch.read(in.data(), in.size(), got)) return failed(err, "the patch cannot be read: " + error_str(err), reason);
	}
	if (left != 0 || output.pos != output.size) return failed(err_archive_truncated, "the patch ends before its file does", reason);
	signer.finish();
	return 0;
}

// Decodes the patch into `file`'s temporary copy; the installed copy is given back before the end, since
// a mapped file cannot be replaced on every system.
static int patch_into(const std::string& target, const std::string& patch_path, replace_file_class& file, digest_class& patch_sig,
                      std::string& reason)
{
	mapped_input_struct installed;
	if (int err = map_installed(target, installed, reason)) return err;
	sys_file_class patch;
	std::vector<char> in(patch_chunk);
	size_t got = 0;
	int err = open_for_reading(patch_path, patch);
	if (!err) err = patch.read(in.data(), in.size(), got);
	if (err) return failed(err, "the patch cannot be read: " + error_str(err), reason);
	unsigned long long size = ZSTD_getFrameContentSize(in.data(), got);
	if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
		return failed(err_archive_header, "it is no patch of this installer's", reason);
	err = file.open();
	char* view = err ? nullptr : file.map_output(size, err);
	if (err) return failed(err, "its result cannot be written: " + error_str(err), reason);
	return decode(patch, in, got, installed, file, {view, size_t(size), 0}, patch_sig, reason);
}

int apply_patch(const std::string& target, const std::string& patch_path, const std::string& patch_sha256, const one_file_struct& expect,
                std::string& reason)
{
	replace_file_class file(target, &expect);
	digest_class patch_sig(digest_kind::sha256);
	if (int err = patch_into(target, patch_path, file, patch_sig, reason)) return err;
	if (patch_sig.hex() != patch_sha256) return failed(err_archive_data, "the patch is not the one its index gives", reason);
	int err = file.commit();
	if (err == err_wrong_signature) return failed(err, "its result is not the file expected", reason);
	return err ? failed(err, "its result cannot be written: " + error_str(err), reason) : 0;
}
