#include "io/directory_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "io/files.h"
#include "io/mapped_text.h"

static const size_t sig_bytes = 64;

std::string dir_sig_message(const std::string& marker, const std::string& zip)
{
	return "velmora directory signature 1\ndvd_version.txt " + std::to_string(marker.size()) + "\n" + marker +
	       "\ndirectory.txt.zip " + std::to_string(zip.size()) + "\n" + zip + "\n";
}

bool dir_sig_read(const std::string& path, std::string& content)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) return false;
	content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return !in.bad();
}

static int hex_value(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// The 64 signature bytes of a signature file into `sig`: an empty text, else what is wrong.
static std::string read_signature(const std::string& sig_path, std::string& sig)
{
	xmap_class m(sig_path);
	if (!m.mBegin) return "it has no signature";
	static const char* const not_one = "its signature file is not one";
	static const int versions[] = {900, 0};
	if (!m.check_file(bin_code_text, versions, "SIGNATURE", nullptr) || !m.match_word("ED25519")) return not_one;
	std::string hex = m.read_token();
	if (hex.size() != 2 * sig_bytes) return not_one;
	for (size_t i = 0; i < hex.size(); i += 2) {
		int hi = hex_value(hex[i]), lo = hex_value(hex[i + 1]);
		if (hi < 0 || lo < 0) return not_one;
		sig += char(hi * 16 + lo);
	}
	return "";
}

typedef std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_ptr;

static key_ptr public_key(const std::string& key_pem)
{
	std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key_pem.data(), int(key_pem.size())), BIO_free);
	key_ptr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
	if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) key.reset();
	return key;
}

std::string dir_sig_problem(const std::string& key_pem, const std::string& marker_path, const std::string& zip_path,
                            const std::string& sig_path)
{
	auto key = public_key(key_pem);
	if (!key) return "the trusted key is not an Ed25519 public key in PEM form";
	std::string sig;
	std::string problem = read_signature(sig_path, sig);
	if (!problem.empty()) return problem;
	std::string marker, zip;
	if (!dir_sig_read(marker_path, marker) || !dir_sig_read(zip_path, zip)) return "it cannot be read";
	std::string message = dir_sig_message(marker, zip);
	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	bool good = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
	            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
	                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
	return good ? "" : "its signature is not the trusted key's";
}
