#pragma once
// Signatures of files: the MD5 the directory file gives (32 lower-case hexadecimal digits) and the
// SHA-256 its list of strong signatures gives (64).
#include <openssl/evp.h>

#include <cstddef>
#include <string>

enum class digest_kind { md5, sha256 };

// The signature of an empty file.
inline const std::string empty_file_sig = "d41d8cd98f00b204e9800998ecf8427e";

// 0 with `outSig` set, or 20006 with `outSig` unchanged when the file is missing, unreadable or empty
// (12 when the digest cannot be allocated).
int calc_file_digest(const std::string& inFileName, digest_kind kind, std::string& outSig);
inline int calc_file_md5(const std::string& inFileName, std::string& outSig)
{
	return calc_file_digest(inFileName, digest_kind::md5, outSig);
}
// Feeds a buffer of any length to the digest.
void MD5UpdateWide(EVP_MD_CTX* ctx, const void* buf, size_t len);

// The digest of bytes fed piece by piece, as they pass on their way elsewhere.
class digest_class {
public:
	explicit digest_class(digest_kind kind = digest_kind::md5);
	~digest_class();
	digest_class(const digest_class&) = delete;
	digest_class& operator=(const digest_class&) = delete;
	int update(const void* buf, size_t len); // 0, or 12 when the digest could not be allocated
	std::string hex();                        // the signature of everything fed; ends the digest
private:
	EVP_MD_CTX* ctx;
};

// Lower-case hexadecimal digits of bytes.
std::string hex_of(const unsigned char* bytes, size_t n);
