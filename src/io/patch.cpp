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
#include "io/zip_header.h"

static const char patch_magic[8] = {'V', 'L', 'M', 'P', 'A', 'T', 'C', 'H'};
static const uint32_t patch_version = 1;
static const size_t head_size = 16, segment_record = 32; // bytes of the header's fixed part, of a segment's record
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

// The patch file read in pieces, its SHA-256 taken on the way.
class patch_reader_class {
public:
	int open(const std::string& path, std::string& reason);
	uint64_t size() const { return file_size; }
	// The next piece of at most `limit` bytes; a failure where the file ends before it.
	int next(uint64_t limit, ZSTD_inBuffer& piece, std::string& reason);
	// The next `size` bytes, into `out`.
	int take(char* out, size_t size, std::string& reason);
	std::string sha256() { return sig.hex(); }

private:
	sys_file_class file;
	uint64_t file_size = 0;
	std::vector<char> in = std::vector<char>(patch_chunk);
	size_t pos = 0, got = 0;
	digest_class sig{digest_kind::sha256};
};
} // namespace

static int failed(int code, const std::string& why, std::string& reason)
{
	reason = why;
	return set_err_loc(code);
}

static void put_number(std::string& out, uint64_t value, int bytes)
{
	for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

std::string patch_header(const std::vector<patch_segment_struct>& segments)
{
	std::string out(patch_magic, sizeof patch_magic);
	put_number(out, patch_version, 4);
	put_number(out, segments.size(), 4);
	for (const patch_segment_struct& s : segments)
		for (uint64_t n : {s.old_offset, s.old_size, s.new_size, s.frame_size}) put_number(out, n, 8);
	return out;
}

int patch_reader_class::open(const std::string& path, std::string& reason)
{
	sys_status_struct st;
	int err = open_for_reading(path, file);
	if (!err) err = file.status(st);
	if (err) return failed(err, "the patch cannot be read: " + error_str(err), reason);
	file_size = st.size;
	return 0;
}

int patch_reader_class::next(uint64_t limit, ZSTD_inBuffer& piece, std::string& reason)
{
	if (pos == got) {
		pos = 0;
		if (int err = file.read(in.data(), in.size(), got)) return failed(err, "the patch cannot be read: " + error_str(err), reason);
		if (got == 0) return failed(err_archive_truncated, "the patch ends before its file does", reason);
		sig.update(in.data(), got);
	}
	piece = {in.data() + pos, size_t(std::min<uint64_t>(limit, got - pos)), 0};
	pos += piece.size;
	return 0;
}

int patch_reader_class::take(char* out, size_t size, std::string& reason)
{
	for (size_t have = 0; have < size;) {
		ZSTD_inBuffer piece;
		if (int err = next(size - have, piece, reason)) return err;
		std::copy_n(static_cast<const char*>(piece.src), piece.size, out + have);
		have += piece.size;
	}
	return 0;
}

// The number of segments from the header's fixed part, once its marker and version are this installer's.
static int read_head(patch_reader_class& patch, uint32_t& count, std::string& reason)
{
	char head[head_size] = {};
	if (patch.size() < head_size) return failed(err_archive_header, "it is no patch of this installer's", reason);
	if (int err = patch.take(head, head_size, reason)) return err;
	if (!std::equal(patch_magic, patch_magic + sizeof patch_magic, head)) return failed(err_archive_header, "it is no patch of this installer's", reason);
	uint64_t version = zip_number(reinterpret_cast<const uint8_t*>(head) + 8, 4);
	if (version != patch_version)
		return failed(err_archive_header, "it is a patch of another format (version " + std::to_string(version) + ")", reason);
	count = uint32_t(zip_number(reinterpret_cast<const uint8_t*>(head) + 12, 4));
	return 0;
}

// A segment's slice lies in the installed copy, and the lengths add up without overflow.
static bool segment_fits(const patch_segment_struct& s, uint64_t installed, uint64_t& made, uint64_t& frames)
{
	if (s.old_offset > installed || s.old_size > installed - s.old_offset) return false;
	if (s.new_size > UINT64_MAX - made || s.frame_size > UINT64_MAX - frames) return false;
	made += s.new_size;
	frames += s.frame_size;
	return true;
}

// The segments of the patch's header, checked against the installed copy and the patch's length;
// `made` is the new copy's length.
static int read_segments(patch_reader_class& patch, const mapped_input_struct& installed, std::vector<patch_segment_struct>& segments,
                         uint64_t& made, std::string& reason)
{
	uint32_t count = 0;
	if (int err = read_head(patch, count, reason)) return err;
	uint64_t header = head_size + uint64_t(count) * segment_record, frames = 0;
	if (header > patch.size()) return failed(err_archive_header, "the patch's header is longer than the patch", reason);
	std::string records(size_t(count) * segment_record, '\0');
	if (int err = patch.take(records.data(), records.size(), reason)) return err;
	const uint8_t* r = reinterpret_cast<const uint8_t*>(records.data());
	for (uint32_t i = 0; i < count; ++i, r += segment_record) {
		patch_segment_struct s{zip_number(r, 8), zip_number(r + 8, 8), zip_number(r + 16, 8), zip_number(r + 24, 8)};
		if (!segment_fits(s, installed.size, made, frames))
			return failed(err_archive_header, "segment " + std::to_string(i + 1) + " of the patch lies outside the installed file", reason);
		segments.push_back(s);
	}
	if (frames != patch.size() - header) return failed(err_archive_header, "the patch's length is not that of its segments", reason);
	return 0;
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

// Decodes one piece of a frame into `output`, which begins at `base` in the new copy, telling `signer` of
// each megabyte made. `left` is what the frame still needs: 0 once it is whole.
static int decode_piece(ZSTD_DCtx* dctx, ZSTD_inBuffer input, ZSTD_outBuffer& output, size_t base, size_t& left, output_signer_class& signer,
                        std::string& reason)
{
	size_t told = output.pos;
	while (input.pos < input.size) {
		if (left == 0) return failed(err_archive_data, "a segment of the patch goes on after its end", reason);
		ZSTD_inBuffer step = {input.src, std::min(input.size, input.pos + feed_step), input.pos};
		left = ZSTD_decompressStream(dctx, &output, &step);
		if (ZSTD_isError(left)) return decoder_failure(left, reason);
		input.pos = step.pos;
		if (output.pos - told >= sign_step) signer.made(base + (told = output.pos));
	}
	signer.made(base + output.pos);
	return 0;
}

// Decodes the frame of segment `s` into the new copy at `base`, with its slice of the installed copy as
// the prefix.
static int decode_segment(ZSTD_DCtx* dctx, patch_reader_class& patch, const patch_segment_struct& s, const mapped_input_struct& installed,
                          char* view, size_t base, output_signer_class& signer, std::string& reason)
{
	ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
	ZSTD_DCtx_refPrefix(dctx, installed.view + s.old_offset, size_t(s.old_size));
	ZSTD_outBuffer output = {view + base, size_t(s.new_size), 0};
	size_t left = 1;
	for (uint64_t frame_left = s.frame_size; frame_left > 0;) {
		ZSTD_inBuffer piece;
		if (int err = patch.next(frame_left, piece, reason)) return err;
		frame_left -= piece.size;
		if (int err = decode_piece(dctx, piece, output, base, left, signer, reason)) return err;
	}
	if (left != 0 || output.pos != output.size) return failed(err_archive_truncated, "a segment of the patch ends before its part of the file does", reason);
	return 0;
}

// Decodes the segments of the patch into the mapped `view` of the new copy; the output's signature is taken
// behind the decoder.
static int decode(patch_reader_class& patch, const std::vector<patch_segment_struct>& segments, const mapped_input_struct& installed,
                  replace_file_class& file, char* view, std::string& reason)
{
	std::unique_ptr<ZSTD_DCtx, dctx_free_struct> dctx(ZSTD_createDCtx());
	if (!dctx) return failed(ENOMEM, "no memory for the patch's decoder", reason);
	ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX);
	ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_stableOutBuffer, 1);
	output_signer_class signer(file);
	size_t base = 0;
	for (const patch_segment_struct& s : segments) {
		if (int err = decode_segment(dctx.get(), patch, s, installed, view, base, signer, reason)) return err;
		base += size_t(s.new_size);
	}
	signer.finish();
	return 0;
}

// Decodes the patch into `file`'s temporary copy; the installed copy is given back before the end, since
// a mapped file cannot be replaced on every system.
static int patch_into(const std::string& target, patch_reader_class& patch, replace_file_class& file, std::string& reason)
{
	mapped_input_struct installed;
	if (int err = map_installed(target, installed, reason)) return err;
	std::vector<patch_segment_struct> segments;
	uint64_t size = 0;
	if (int err = read_segments(patch, installed, segments, size, reason)) return err;
	if (size > SIZE_MAX) return failed(EFBIG, "its result cannot be written: " + error_str(EFBIG), reason);
	int err = file.open();
	char* view = err ? nullptr : file.map_output(size, err);
	if (err) return failed(err, "its result cannot be written: " + error_str(err), reason);
	return decode(patch, segments, installed, file, view, reason);
}

int apply_patch(const std::string& target, const std::string& patch_path, const std::string& patch_sha256, const one_file_struct& expect,
                std::string& reason)
{
	replace_file_class file(target, &expect);
	patch_reader_class patch;
	if (int err = patch.open(patch_path, reason)) return err;
	if (int err = patch_into(target, patch, file, reason)) return err;
	if (patch.sha256() != patch_sha256) return failed(err_archive_data, "the patch is not the one its index gives", reason);
	int err = file.commit();
	if (err == err_wrong_signature) return failed(err, "its result is not the file expected", reason);
	return err ? failed(err, "its result cannot be written: " + error_str(err), reason) : 0;
}
