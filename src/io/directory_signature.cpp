/*
 * Builds the framed message that a directory signature covers, and checks an Ed25519 signature of
 * it against a given public key. dir_sig_problem parses directory.sig with xmap_class, reads the
 * marker, zip and sums files in full, rebuilds the message with dir_sig_message and verifies it
 * with OpenSSL. The first problem it finds is returned in words, and an empty text means every
 * check passed. key_fingerprint hashes the raw key bytes, so the same key always gives the same
 * text.
 */
#include "io/directory_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

#include "io/files.h"
#include "io/mapped_text.h"
#include "io/md5.h"

// An Ed25519 signature is 64 bytes, written in the file as 128 hexadecimal digits.
static const size_t sig_bytes = 64;

// For example, framed("x", "ab") gives "x 2\nab\n". The byte count marks where the content ends
// even when the content holds newlines.
static std::string framed(const char* name, const std::string& content)
{
	return std::string(name) + " " + std::to_string(content.size()) + "\n" + content + "\n";
}

std::string dir_sig_message(const dir_statement_struct& statement, const std::string& marker, const std::string& zip,
                            const std::string& sums)
{
	// The signer must build these exact bytes, so any change to the wording or order makes every
	// existing signature fail.
	return "velmora directory signature 2\nrelease " + std::to_string(statement.release) + "\nsigned " +
	       std::to_string(statement.signed_at) + "\nexpires " + std::to_string(statement.expires) + "\n" +
	       framed("dvd_version.txt", marker) + framed("directory.txt.zip", zip) + framed(dir_sums_name, sums);
}

bool dir_sig_read(const std::string& path, std::string& content)
{
	// Binary mode keeps line endings exactly as they are stored, so the signed bytes match.
	std::ifstream in(path, std::ios::binary);
	if (!in) return false;
	content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	// Reaching the end of the file sets only eof and fail, so only a real read error returns
	// false.
	return !in.bad();
}

static int hex_value(char c)
{
	// Gives the value of one hexadecimal digit in either case, or -1 for any other character.
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// The line `word` <whole number from `lo`> at the cursor; false when it is not there.
template <class T> static bool read_number_line(xmap_class& m, const char* word, T lo, T& value)
{
	if (!m.match_word(word)) return false;
	std::string digits = m.read_token();
	m.skip_eol();
	auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
	// The whole token must parse, so "12x" fails. from_chars accepts a leading '-', so negative
	// numbers are refused here explicitly.
	return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() && digits[0] != '-' && value >= lo;
}

// The statement and the 64 signature bytes of a signature file: an empty text, else what is wrong.
static std::string read_signature(const std::string& sig_path, dir_statement_struct& statement, std::string& sig)
{
	xmap_class m(sig_path);
	// An empty mBegin means the file could not be mapped, which is treated as there being no
	// signature.
	if (!m.mBegin) return "it has no signature";
	static const char* const not_one = "its signature file is not one";
	static const int versions[] = {900, 0};
	if (!m.check_file(bin_code_text, versions, "SIGNATURE", nullptr)) return not_one;
	// A signature of the first form states no release, so it could bring back any older one.
	if (!read_number_line(m, "RELEASE", 1, statement.release))
		return "its signature names no release (made by an older velmora-mkdisc: sign it again)";
	// The signing time must be 0 or later.
	if (!read_number_line(m, "SIGNED", int64_t(0), statement.signed_at)) return not_one;
	// EXPIRES is optional, so the cursor is restored when the line is absent. A malformed line
	// such as "EXPIRES 0" is also restored, and it then fails the ED25519 match below.
	const char* at = m.mCrt;
	if (!read_number_line(m, "EXPIRES", int64_t(1), statement.expires)) {
		statement.expires = 0;
		m.mCrt = at;
	}
	if (!m.match_word("ED25519")) return not_one;
	std::string hex = m.read_token();
	if (hex.size() != 2 * sig_bytes) return not_one;
	for (size_t i = 0; i < hex.size(); i += 2) {
		int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
		if (hi < 0 || lo < 0) return not_one;
		// Each pair of digits becomes one byte appended to `sig`, so the caller passes it in
		// empty.
		sig += char(hi * 16 + lo);
	}
	return "";
}

typedef std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_ptr;

static key_ptr public_key(const std::string& key_pem)
{
	// Returns null when the PEM cannot be parsed or the key is not Ed25519, so callers need only
	// one check.
	std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key_pem.data(), int(key_pem.size())), BIO_free);
	key_ptr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
	if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) key.reset();
	return key;
}

std::string key_fingerprint(const std::string& key_pem)
{
	auto key = public_key(key_pem);
	unsigned char raw[32];
	size_t len = sizeof raw;
	// The hash covers the 32 raw key bytes, not the PEM text, so two PEM encodings of one key give
	// the same fingerprint.
	if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &len) != 1) return "";
	digest_class sha(digest_kind::sha256);
	sha.update(raw, len);
	return sha.hex();
}

std::string dir_sig_problem(const std::string& key_pem, const dir_sig_files_struct& files, dir_statement_struct& statement,
                            std::string& sums)
{
	auto key = public_key(key_pem);
	if (!key) return "the trusted key is not an Ed25519 public key in PEM form";
	std::string sig;
	// `statement` is filled in as it is parsed, even when verification later fails. Callers may
	// trust it and `sums` only when the result is empty.
	std::string problem = read_signature(files.sig, statement, sig);
	if (!problem.empty()) return problem;
	std::string marker, zip;
	if (!dir_sig_read(files.marker, marker) || !dir_sig_read(files.zip, zip)) return "it cannot be read";
	// A disc without the list was signed with the list empty: one taken away breaks the signature.
	if (!dir_sig_read(files.sums, sums)) sums.clear();
	std::string message = dir_sig_message(statement, marker, zip, sums);
	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	// Ed25519 needs the one-shot EVP_DigestVerify with no digest given; the whole message is
	// passed in one call.
	bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
	            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
	                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
	return good ? "" : "its signature is not the trusted key's";
}
