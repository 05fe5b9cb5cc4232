#include "io/md5.h"

#include "io/IO_UTILS.h"
#include "io/xmap.h"

static const char* const unit = "md5";

void MD5UpdateWide(EVP_MD_CTX* ctx, const void* buf, size_t len) { EVP_DigestUpdate(ctx, buf, len); }

md5_digest_class::md5_digest_class() : ctx(EVP_MD_CTX_new())
{
	if (ctx) EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
}

md5_digest_class::~md5_digest_class() { EVP_MD_CTX_free(ctx); }

int md5_digest_class::update(const void* buf, size_t len)
{
	if (!ctx) return 12;
	MD5UpdateWide(ctx, buf, len);
	return 0;
}

std::string md5_digest_class::hex()
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int digest_len = 0;
	if (!ctx || !EVP_DigestFinal_ex(ctx, digest, &digest_len)) return "";
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (unsigned int i = 0; i < digest_len; ++i) {
		out += digits[digest[i] >> 4];
		out += digits[digest[i] & 15];
	}
	return out;
}

int calc_file_md5(const std::string& inFileName, std::string& outSig)
{
	xmap_class file(inFileName);
	if (!file.mBegin) return set_err_loc(20006, unit, __LINE__);
	md5_digest_class sig;
	if (sig.update(file.mBegin, size_t(file.mEnd - file.mBegin))) return set_err_loc(12, unit, __LINE__);
	outSig = sig.hex();
	return 0;
}
