#pragma once
// Whether a directory file is the publisher's, and not an older release than the destination has.
// A directory file counts only when its signature (io/directory_signature.h) is that of the trusted
// public key: --trusted-key=FILE, else the preference _trusted_key, else the key built into the
// program (every build has one). --allow-unsigned takes any directory file all the same, saying so.
// The highest signed release installed into a destination is kept in $XDG_STATE_HOME/velmora/; an
// older signed release is refused there unless --allow-downgrade is given.
#include <string>

#include "io/directory_signature.h"

extern std::string trusted_key_path; // the preference _trusted_key: a PEM file, empty for none
// What the directory file in use was signed as; release 0 when it was taken without a good signature.
extern dir_statement_struct trusted_statement;

// The public key the programs trust, as PEM text; empty when none is built in or given, or the named
// file cannot be read (`problem` then says so).
std::string trusted_key(std::string& problem);

// An empty text when the directory file and its companions (`files`) are signed by the trusted key
// and the signature has not expired: trusted_statement and the list of SHA-256 signatures are then
// taken. Else what is wrong; with --allow-unsigned that is said (on the screen and in the log, naming
// `where`), the list is taken as it is when there is one, and the text is empty.
std::string directory_trust_problem(const dir_sig_files_struct& files, const std::string& where);

// An empty text when the signed release taken is not older than the highest installed into `dest`
// (or --allow-downgrade is given), else what is wrong, in words for a message.
std::string directory_rollback_problem(const std::string& dest);
// The release taken is being installed into `dest`: it is kept when it is the highest there so far.
void keep_installed_release(const std::string& dest);
// The highest signed release installed into `dest`; 0 when none is known.
int installed_release(const std::string& dest);

// The disc's directory file, before it is read: a refused one ends the program with an alert that
// names the disc. False when it was refused.
bool disc_directory_trusted(const std::string& disc_path, const std::string& zip_path);
