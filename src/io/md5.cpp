#include "io/md5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "io/files.h"
#include "io/mapped_text.h"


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
static const off_t read_limit = 1 << 20;

// 0 with `outSig` set; 20006 when the file is missing, not a regular file or empty; -1 when it is
// larger than read_limit and is to be mapped.
static int sign_by_reading(const std::string& path, digest_kind kind, std::string& outSig)
{
	// Opening without blocking: a FIFO put in the file's place must not wait for a writer.
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0) return set_err_loc(20006);
	struct stat st;
	int code = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ? set_err_loc(20006) : 0;
	if (!code && st.st_size > read_limit) code = -1;
	thread_local std::vector<char> buf(read_limit);
	size_t got = 0, size = code ? 0 : size_t(st.st_size);
	while (got < size) {
		ssize_t n = read(fd, buf.data() + got, size - got);
		if (n < 0 && errno == EINTR) continue;
		if (n < 0) code = set_err_loc(20006);
		if (n <= 0) break; // cut short meanwhile: what it holds now
		got += size_t(n);
	}
	close(fd);
	if (code) return code;
	digest_class sig(kind);
	if (sig.update(buf.data(), got)) return set_err_loc(12);
	outSig = sig.hex();
	return 0;
}

int calc_file_digest(const std::string& inFileName, digest_kind kind, std::string& outSig)
{
	if (!has_foreign_separator(inFileName) && inFileName.size() <= max_path_len) {
		int code = sign_by_reading(inFileName, kind, outSig);
		if (code != -1) return code;
	}
	xmap_class file(inFileName);
	if (!file.mBegin) return set_err_loc(20006);
	digest_class sig(kind);
	if (sig.update(file.mBegin, size_t(file.mEnd - file.mBegin))) return set_err_loc(12);
	outSig = sig.hex();
	return 0;
}
