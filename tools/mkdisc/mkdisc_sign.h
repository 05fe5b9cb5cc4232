#pragma once
// The publisher's Ed25519 key and the signature of a disc's directory file. The signature covers the
// marker file and the zipped directory file, framed as one text:
//
//   "velmora directory signature 1\n"
//   "dvd_version.txt " <decimal length> "\n" <the marker file's bytes> "\n"
//   "directory.txt.zip " <decimal length> "\n" <the zipped directory file's bytes> "\n"
//
// and is written to NAME/directory.sig beside directory.txt.zip:
//
//   I
//   900 version
//   SIGNATURE
//   ED25519 <128 hexadecimal digits>
//
// Failures throw std::runtime_error with a message for the publisher.
#include <string>

// Writes a new key pair: the private key to `key_path` (PEM, readable by its owner only) and the
// public key to `key_path` + ".pub" (PEM). Neither file may exist yet.
void sign_make_key(const std::string& key_path);

// Signs the disc in `disc` (its marker file and NAME/directory.txt.zip) with the private key in
// `key_path`, writing NAME/directory.sig.
void sign_disc(const std::string& key_path, const std::string& disc, const std::string& name);

// The installation's name from the VERSION line of the disc's marker file.
std::string sign_disc_name(const std::string& disc);
