#include "io/md5.h"

#include <cerrno>
#include <vector>

#include "io/files.h"
#include "runtime/per_thread.h"


void MD5UpdateWide(EVP_MD_CTX* ctx, const void* buf, size_t len) { EVP_DigestUpdate(ctx, buf, len); }

digest_class::digest_class(digest_kind kind) : ctx(EVP_MD_CTX_new())
{
	if (ctx) EVP_DigestInit_ex(ctx, kind == digest_kind::sha256 ? EVP_sha256() : EVP_md5(), nullptr);
}

digest_class::~digest_class() { EVP_MD_CTX_free(ctx); }

int digest_class::update(const void* buf, size_t len)
{
	if (!ctx) return 12;
	MD5UpdateWide(ctx, buf, len);
	return 0;
}

std::string hex_of(const unsigned char* bytes, size_t n)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < n; ++i) {
		out += digits[bytes[i] >> 4];
		out += digits[bytes[i] & 15];
	}
	return out;
}

std::string digest_class::hex()
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int digest_len = 0;
	if (!ctx || !EVP_DigestFinal_ex(ctx, digest, &digest_len)) return "";
	return hex_of(digest, digest_len);
}

// Files up to this size are read rather than mapped: mapping and unmapping take a lock of the whole
// process and flush the page tables of the other processors, which costs more than the copy when
// several threads sign many small files at once.
static const uint64_t read_limit = 1 << 20;

// 0 with `outSig` set; 20006 when the file is missing, not a regular file, a link below the destination,
// unreadable or empty.
int calc_file_digest(const std::string& path, digest_kind kind, std::string& outSig)
{
	check_path(path);
	sys_file_class file;
	sys_status_struct st;
	if (open_for_reading(path, file) || file.status(st) || st.size == 0) return set_err_loc(20006);
	digest_class sig(kind);
	if (st.size <= read_limit) {
		static per_thread_class<std::vector<char>> buffers;
		std::vector<char>& buf = buffers.get();
		buf.resize(read_limit);
		size_t got = 0; // a file cut short meanwhile is signed as it is now
		if (file.read(buf.data(), size_t(st.size), got)) return set_err_loc(20006);
		if (sig.update(buf.data(), got)) return set_err_loc(12);
	} else {
		int err = 0;
		const char* view = file.map(size_t(st.size), err);
		if (!view) return set_err_loc(err == ENOMEM ? 12 : 20006);
		int code = sig.update(view, size_t(st.size));
		sys_unmap(view, size_t(st.size));
		if (code) return set_err_loc(12);
	}
	outSig = sig.hex();
	return 0;
}
