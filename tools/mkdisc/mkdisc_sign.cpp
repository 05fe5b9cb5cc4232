/*
 * Signs an authored disc with an Ed25519 key and makes such keys. sign_make_key generates a key
 * pair and writes the private half owner-only next to a ".pub" public half. sign_disc signs, in
 * one message, the release, the signing and expiry times, and the length-framed contents of the
 * marker file, the zipped directory file and the SHA-256 list, then writes directory.sig. For a
 * disc already authored, sign_disc_name reads the installation's name from the marker file and
 * sign_disc_release reads the highest release from the directory file, giving sign_disc its
 * arguments.
 */
#include "mkdisc_sign.h"
#include "io/files.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

[[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

struct pkey_free {
	void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct bio_free {
	void operator()(BIO* b) const { BIO_free(b); }
};
struct md_ctx_free {
	void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
typedef std::unique_ptr<EVP_PKEY, pkey_free> pkey_ptr;
typedef std::unique_ptr<BIO, bio_free> bio_ptr;

// Reads the file in binary as one string; only a failure to open it is reported.
static std::string read_whole(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) fail("cannot read '" + path + "'");
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a file that must not exist yet, with the given permission bits.
static void write_new(const std::string& path, const std::string& content, bool owner_only)
{
	sys_folder_class folder;
	sys_file_class file;
	std::string name;
	int err = folder_of_path(path, folder, name);
	// The file is created only if it does not exist yet, so an existing key is never overwritten.
	if (!err) err = folder.create_new(name, file, owner_only);
	if (err) fail("cannot create '" + path + "': " + error_str(err));
	bool good = file.write(content.data(), content.size()) == 0;
	good = file.close() == 0 && good;
	// A failed write or close deletes the file, so no partial key is left behind.
	if (!good) {
		delete_file(path);
		fail("cannot write '" + path + "'");
	}
}

static std::string pem_of(EVP_PKEY* key, bool private_part)
{
	bio_ptr bio(BIO_new(BIO_s_mem()));
	// With no cipher given, the private key is written unencrypted.
	bool good = bio && (private_part ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
	                                 : PEM_write_bio_PUBKEY(bio.get(), key));
	if (!good) fail("cannot write the key in PEM form");
	char* data = nullptr;
	// The data points into the BIO's own buffer, so it is copied into the string before the BIO is
	// freed.
	long size = BIO_get_mem_data(bio.get(), &data);
	return std::string(data, size_t(size));
}

void sign_make_key(const std::string& key_path)
{
	pkey_ptr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
	if (!key) fail("cannot make an Ed25519 key");
	std::string pub = key_path + ".pub";
	sys_status_struct there;
	// The public file is checked before the private one is written, so a clash cannot leave a lone
	// private key behind.
	if (file_status(pub, there) == 0 && there.kind != sys_kind::missing) fail("'" + pub + "' already exists");
	write_new(key_path, pem_of(key.get(), true), true);
	try {
		write_new(pub, pem_of(key.get(), false), false);
	} catch (...) {
		// Without the public half the new private key is of no use, so it is removed before the
		// error passes on.
		delete_file(key_path);
		throw;
	}
}

static std::string framed(const std::string& name, const std::string& content)
{
	// The decimal length shows where content that holds newlines ends. For example, framed("a",
	// "xy") gives "a 2\nxy\n".
	return name + " " + std::to_string(content.size()) + "\n" + content + "\n";
}

static std::string hex_of(const unsigned char* bytes, size_t n)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < n; i++) {
		out += digits[bytes[i] >> 4];
		out += digits[bytes[i] & 15];
	}
	return out;
}

void sign_disc(const std::string& key_path, const std::string& disc, const std::string& name, int release, int valid_days)
{
	std::string key_pem = read_whole(key_path);
	bio_ptr bio(BIO_new_mem_buf(key_pem.data(), int(key_pem.size())));
	pkey_ptr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
	if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) fail("'" + key_path + "' is not an Ed25519 private key in PEM form");
	std::string folder = disc + "/" + name + "/";
	// A disc without the list (authored by an older velmora-mkdisc) is signed with the list empty.
	std::string sums = access((folder + "directory.sha256").c_str(), F_OK) == 0 ? read_whole(folder + "directory.sha256") : "";
	// With valid_days 0, expires stays 0 and the statement has no EXPIRES line. With 30, it lies
	// 2592000 seconds after now.
	long long now = time(nullptr), expires = valid_days ? now + valid_days * 86400LL : 0;
	std::string statement = "RELEASE " + std::to_string(release) + "\nSIGNED " + std::to_string(now) + "\n" +
	                        (expires ? "EXPIRES " + std::to_string(expires) + "\n" : "");
	// The message always carries the expires line, even when it is 0, so the same layout can be
	// rebuilt from the statement.
	std::string message = "velmora directory signature 2\nrelease " + std::to_string(release) + "\nsigned " + std::to_string(now) +
	                      "\nexpires " + std::to_string(expires) + "\n" + framed("dvd_version.txt", read_whole(disc + "/dvd_version.txt")) +
	                      framed("directory.txt.zip", read_whole(folder + "directory.txt.zip")) +
	                      framed("directory.sha256", sums);
	std::unique_ptr<EVP_MD_CTX, md_ctx_free> ctx(EVP_MD_CTX_new());
	unsigned char sig[64];
	size_t sig_len = sizeof sig;
	// Ed25519 signs the message in one call with no separate digest, hence the null digest and the
	// 64-byte buffer.
	if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
	    EVP_DigestSign(ctx.get(), sig, &sig_len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
		fail("cannot sign the directory file with '" + key_path + "'");
	std::string sig_path = disc + "/" + name + "/directory.sig";
	std::ofstream out(sig_path, std::ios::binary | std::ios::trunc);
	// The statement is stored in plain text so a reader can rebuild the signed message and check
	// the hex signature against it.
	out << "I\n900 version\nSIGNATURE\n" << statement << "ED25519 " << hex_of(sig, sig_len) << "\n";
	out.close();
	if (!out) fail("cannot write '" + sig_path + "'");
}

std::string sign_disc_name(const std::string& disc)
{
	std::string marker = read_whole(disc + "/dvd_version.txt");
	size_t at = marker.find("\nVERSION ");
	if (at == std::string::npos) fail("'" + disc + "/dvd_version.txt' names no installation");
	// Nine is the length of "\nVERSION ", so the line cannot be the marker's first. For example,
	// "\nVERSION demo\r\n" yields "demo".
	at += 9;
	size_t end = marker.find_first_of("\r\n", at);
	return marker.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The zipped directory file's one member.
static std::string unzip_directory(const std::string& zip_path)
{
	std::unique_ptr<struct archive, decltype(&archive_read_free)> arc(archive_read_new(), archive_read_free);
	archive_entry* entry = nullptr;
	if (!arc || archive_read_support_format_zip(arc.get()) != ARCHIVE_OK ||
	    archive_read_open_filename(arc.get(), zip_path.c_str(), 1 << 16) != ARCHIVE_OK || archive_read_next_header(arc.get(), &entry) != ARCHIVE_OK)
		fail("cannot read '" + zip_path + "'");
	std::string text;
	char buf[1 << 16];
	// A return of 0 ends the member and a negative return is an error; only the first member is
	// read.
	for (la_ssize_t n; (n = archive_read_data(arc.get(), buf, sizeof buf)) != 0;) {
		if (n < 0) fail("cannot read '" + zip_path + "'");
		text.append(buf, size_t(n));
	}
	return text;
}

int sign_disc_release(const std::string& disc, const std::string& name)
{
	std::istringstream text(unzip_directory(disc + "/" + name + "/directory.txt.zip"));
	int highest = 0;
	for (std::string line; std::getline(text, line);) {
		std::istringstream words(line);
		std::string keyword;
		int use_type = 0, os_type = 0, release = 0;
		// Only lines of the form "FILE <use> <os> <release>" count, so "FILE 1 0 3" contributes 3.
		// Lines with another keyword or non-numeric fields are skipped.
		if (words >> keyword >> use_type >> os_type >> release && keyword == "FILE") highest = std::max(highest, release);
	}
	if (highest < 1) fail("the directory file of '" + disc + "' names no release");
	return highest;
}
