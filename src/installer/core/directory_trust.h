#pragma once
// Whether a directory file is the publisher's. With a trusted public key (--trusted-key=FILE, else
// the preference _trusted_key, else the key built into the program), a directory file counts only
// when its signature (io/dir_sig.h) is that key's; without one, every directory file counts.
#include <string>

extern std::string trusted_key_path; // the preference _trusted_key: a PEM file, empty for none

bool trust_configured();

// An empty text when no key is configured or the signature is the key's, else what is wrong. A key
// file that is named but cannot be read refuses everything, as a key that matches nothing would.
std::string directory_trust_problem(const std::string& marker_path, const std::string& zip_path, const std::string& sig_path);

// The disc's directory file, before it is read: a refused one ends the program with an alert that
// names the disc. False when it was refused.
bool disc_directory_trusted(const std::string& disc_path, const std::string& zip_path);
