#pragma once
// MD5 signatures of files, as the manifest gives them: 32 lower-case hexadecimal digits.
#include <openssl/evp.h>

#include <cstddef>
#include <string>

// The signature of an empty file.
inline const std::string empty_file_sig = "d41d8cd98f00b204e9800998ecf8427e";

// 0 with `outSig` set, or 20006 with `outSig` unchanged when the file is missing, unreadable or empty
// (12 when the digest cannot be allocated).
int calc_file_md5(const std::string& inFileName, std::string& outSig);
// Feeds a buffer of any length to the digest.
void MD5UpdateWide(EVP_MD_CTX* ctx, const void* buf, size_t len);

// The MD5 of bytes fed piece by piece, as they pass on their way elsewhere.
class md5_digest_class {
public:
	md5_digest_class();
	~md5_digest_class();
	md5_digest_class(const md5_digest_class&) = delete;
	md5_digest_class& operator=(const md5_digest_class&) = delete;
	int update(const void* buf, size_t len); // 0, or 12 when the digest could not be allocated
	std::string hex();                        // the signature of everything fed; ends the digest
private:
	EVP_MD_CTX* ctx;
};
