#pragma once
// The publisher's Ed25519 key and the signature of a disc's directory file. The signature covers a
// statement of the release, the signing time and the expiry (0 for none), and the marker file, the
// zipped directory file and the list of SHA-256 signatures, framed as one text:
//
//   "velmora directory signature 2\n"
//   "release " <release number> "\n"
//   "signed " <seconds since 1970, UTC> "\n"
//   "expires " <seconds since 1970, UTC, or 0> "\n"
//   "dvd_version.txt " <decimal length> "\n" <the marker file's bytes> "\n"
//   "directory.txt.zip " <decimal length> "\n" <the zipped directory file's bytes> "\n"
//   "directory.sha256 " <decimal length> "\n" <the list's bytes> "\n"
//
// and is written to NAME/directory.sig beside directory.txt.zip (EXPIRES only when it expires):
//
//   I
//   900 version
//   SIGNATURE
//   RELEASE <release number>
//   SIGNED <seconds>
//   EXPIRES <seconds>
//   ED25519 <128 hexadecimal digits>
//
// Failures throw std::runtime_error with a message for the publisher.
#include <string>

// Writes a new key pair: the private key to `key_path` (PEM, readable by its owner only) and the
// public key to `key_path` + ".pub" (PEM). Neither file may exist yet.
void sign_make_key(const std::string& key_path);

// Signs the disc in `disc` (its marker file, NAME/directory.txt.zip and NAME/directory.sha256, or
// an empty list when it has none) as
// release `release` with the private key in `key_path`, valid for `valid_days` days (0: for ever),
// writing NAME/directory.sig.
void sign_disc(const std::string& key_path, const std::string& disc, const std::string& name, int release, int valid_days);

// The highest release number in the disc's directory file.
int sign_disc_release(const std::string& disc, const std::string& name);

// The installation's name from the VERSION line of the disc's marker file.
std::string sign_disc_name(const std::string& disc);
