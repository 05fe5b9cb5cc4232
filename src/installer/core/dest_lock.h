#pragma once
// One run per destination: two installers writing into one folder would tear each other's files.
#include <string>

// True when this run holds the destination `dest`: it takes an exclusive lock on a file named after the
// folder in the temporary folder (letting go of the one it held for another destination), or already
// holds it. False while another run holds it.
bool lock_destination(const std::string& dest);
// Lets go of the destination held, removing its lock file.
void unlock_destination();
