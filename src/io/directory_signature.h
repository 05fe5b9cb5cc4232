#pragma once
// Signatures of the directory file. A publisher signs, with an Ed25519 key, a statement of the
// release and the signing time (and, when given, the time the signature expires) together with what
// the programs read before any archive: the marker file, the zipped directory file and the list of the
// files' SHA-256 signatures. The signed bytes are one framed text, so that no byte can move from one
// part to another unnoticed:
//
//   "velmora directory signature 2\n"
//   "release " <release number> "\n"
//   "signed " <seconds since 1970, UTC> "\n"
//   "expires " <seconds since 1970, UTC; 0 for never> "\n"
//   "dvd_version.txt " <decimal length> "\n" <the marker file's bytes> "\n"
//   "directory.txt.zip " <decimal length> "\n" <the zipped directory file's bytes> "\n"
//   "directory.sha256 " <decimal length> "\n" <the list's bytes> "\n"
//
// A disc without the list is signed with the list empty, so that a list cannot be taken away from a
// disc that has one. The signature is kept beside directory.txt.zip as directory.sig, a text file with the common
// header, the statement and the signature in 128 hexadecimal digits (EXPIRES only when it expires):
//
//   I
//   900 version
//   SIGNATURE
//   RELEASE <release number>
//   SIGNED <seconds>
//   EXPIRES <seconds>
//   ED25519 <128 hexadecimal digits>
#include <cstdint>
#include <string>

inline const char* const dir_sig_name = "directory.sig";
inline const char* const dir_sums_name = "directory.sha256";

// What the publisher signed besides the files.
struct dir_statement_struct {
	int release = 0;
	int64_t signed_at = 0;
	int64_t expires = 0; // 0: never
};

// The files a signature covers, by path.
struct dir_sig_files_struct {
	std::string marker, zip, sums, sig;
};

// The bytes the signature covers, from the statement and the three files' contents.
std::string dir_sig_message(const dir_statement_struct& statement, const std::string& marker, const std::string& zip,
                            const std::string& sums);

// An empty text when `files.sig` holds a signature of the statement in it and of the three files by
// the public key `key_pem` (PEM text), with `statement` and `sums` (the list's bytes, as verified;
// empty when there is none) filled in; else what is wrong, in words for a message.
std::string dir_sig_problem(const std::string& key_pem, const dir_sig_files_struct& files, dir_statement_struct& statement,
                            std::string& sums);

// The SHA-256 of the raw Ed25519 public key in `key_pem`, in hexadecimal; empty when it is not one.
std::string key_fingerprint(const std::string& key_pem);

// The whole content of a file; false when it cannot be read.
bool dir_sig_read(const std::string& path, std::string& content);
