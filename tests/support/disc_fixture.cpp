/*
 * Builds a test installation disc under `root`: a version marker, a zipped directory listing, one
 * archive per manifest file, and a signing step run by an external command. It also gives the
 * digest and directory-line helpers used to describe those files. The constructor creates root +
 * install_name first; files are written after that, then sign() runs. `root` is joined to names
 * with no separator, so it must end with '/'.
 */
#include "support/disc_fixture.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

disc_fixture_class::disc_fixture_class(std::string root_in, std::string install_name_in)
	: root(std::move(root_in)), install_name(std::move(install_name_in))
{
	fs::create_directories(root + install_name);
}

static void write_text(const std::string& path, const std::string& text)
{
	fs::create_directories(fs::path(path).parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

void disc_fixture_class::write_marker() const
{
	write_marker("I\n900 version\nDVD\n\nVERSION " + install_name + "\n");
}

void disc_fixture_class::write_marker(const std::string& text) const { write_text(root + "dvd_version.txt", text); }

// Packs `content` as a member called `member` into `archive` with the real zip or 7z program.
static void pack(const std::string& archive, const std::string& member, const std::string& content)
{
	// Staging in a temporary folder and running the packer from there keeps the member name free
	// of any folder path.
	std::string stage = make_temp_folder("disc-stage-");
	write_text(stage + "/" + member, content);
	fs::create_directories(fs::path(archive).parent_path());
	// Both zip and 7z add to an existing archive, so an old one is removed first.
	fs::remove(archive);
	bool is_7z = archive.size() > 3 && archive.compare(archive.size() - 3, 3, ".7z") == 0;
	std::string tool = is_7z ? "7z a -bd -bso0 -bsp0 -y " : "zip -q -X ";
	int rc = run_shell("cd " + shell_quote(stage) + " && " + tool + shell_quote(archive) + " " + shell_quote(member));
	// The stage is removed before a failure is thrown, so a failed pack leaves no folder behind.
	fs::remove_all(stage);
	if (rc != 0) throw std::runtime_error("packing failed: " + archive);
}

void disc_fixture_class::write_directory(const std::string& text) const
{
	pack(root + install_name + "/directory.txt.zip", "directory.txt", text);
}

std::string disc_fixture_class::archive_path(const std::string& manifest_path) const
{
	// Manifest paths containing this text go into .7z archives; all others go into .zip.
	bool scenery = manifest_path.find("Global Scenery") != std::string::npos;
	return root + install_name + "/" + manifest_path + (scenery ? ".7z" : ".zip");
}

void disc_fixture_class::add_file(const std::string& manifest_path, const std::string& content) const
{
	// With no '/' in the path, rfind returns npos and npos + 1 wraps to 0, so the whole path
	// becomes the member name.
	pack(archive_path(manifest_path), manifest_path.substr(manifest_path.rfind('/') + 1), content);
}

bool disc_fixture_class::sign() const
{
	return run_shell(signing_mkdisc() + " " + shell_quote(root) + " >/dev/null") == 0;
}

static std::string digest_of(const std::string& content, const EVP_MD* md)
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	// Writes `len` bytes: 16 for MD5 and 32 for SHA-256, so the hex string has 32 or 64 lowercase
	// characters.
	EVP_Digest(content.data(), content.size(), digest, &len, md, nullptr);
	std::string hex;
	char two[3];
	for (unsigned int i = 0; i < len; ++i) {
		snprintf(two, sizeof two, "%02x", digest[i]);
		hex += two;
	}
	return hex;
}

std::string md5_of(const std::string& content) { return digest_of(content, EVP_md5()); }

std::string sha256_of(const std::string& content) { return digest_of(content, EVP_sha256()); }

std::string directory_header(int version) { return "I\n" + std::to_string(version) + " version\nINSTALLER\n\n"; }

std::string file_line(int os_type, int version_num, const std::string& sig, const std::string& name, int down_size,
                      int disk_size)
{
	// The fields come out in a different order from the parameters: both sizes come before sig and
	// name in the line.
	return "FILE 0 " + std::to_string(os_type) + " " + std::to_string(version_num) + " " + std::to_string(down_size) +
	       " " + std::to_string(disk_size) + " " + sig + " " + name + "\n";
}
