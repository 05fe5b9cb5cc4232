#pragma once
// Signatures of the directory file. A publisher signs, with an Ed25519 key, what the programs read
// before any archive: the marker file and the zipped directory file. The signed bytes are one framed
// text, so that no byte can move from one file to the other unnoticed:
//
//   "velmora directory signature 1\n"
//   "dvd_version.txt " <decimal length> "\n" <the marker file's bytes> "\n"
//   "directory.txt.zip " <decimal length> "\n" <the zipped directory file's bytes> "\n"
//
// The signature is kept beside directory.txt.zip as directory.sig, a text file with the common
// header and the signature in 128 hexadecimal digits:
//
//   I
//   900 version
//   SIGNATURE
//   ED25519 <128 hexadecimal digits>
#include <string>

inline const char* const dir_sig_name = "directory.sig";

// The bytes the signature covers, from the two files' contents.
std::string dir_sig_message(const std::string& marker, const std::string& zip);

// An empty text when `sig_path` holds a signature of the marker file and the zipped directory file
// by the public key `key_pem` (PEM text), else what is wrong, in words for a message.
std::string dir_sig_problem(const std::string& key_pem, const std::string& marker_path, const std::string& zip_path,
                            const std::string& sig_path);

// The whole content of a file; false when it cannot be read.
bool dir_sig_read(const std::string& path, std::string& content);
