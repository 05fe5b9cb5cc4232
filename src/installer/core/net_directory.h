#pragma once
#include <string>

// The directory file of the network build: the chosen server's marker file and zipped directory file
// are fetched into the temporary folder, the installation's name is read from the first and the
// second is extracted there, where the installer step reads it as it reads the disc's.

// One step of the fetch, called once per second while install_state.dir_scan is 0, and every frame while a
// fetch is in flight (net_directory_in_flight). It never waits on the
// network: each call advances the transfer by what has arrived. Sets install_state.dir_scan to 1 once
// directory.txt is in the temporary folder. A failure sets install_state.got_404 and crnt_file_path (the path
// that failed) and chooses the server of the next try (below). With no server in the list nothing is
// fetched.
void net_directory_step();

// A fetch is on its way, or its next try waits for a server's rest to end: the screen advances it every
// frame, not only once a second, so that the try starts when the rest ends, as late as each client's
// rest makes it, not in step with every client that started at the same second.
bool net_directory_in_flight();

// A failed try counts in install_state.directory_tries_failed (and, when the file came but was refused,
// in directory_tries_refused too). A server that stalls or drips fails its try once the download client
// gives up on it. A server that failed rests as servers.h says, and the next try goes to a server that
// may be asked now; while every server rests, nothing is asked. A busy server (429 or 503 with
// Retry-After) rests as long as it asked; that try is not counted as failed, and goes on from the file
// that was refused once the rest is over (or starts over at another server that may be asked first).
// A signature or list that the server does not have (404, 410) is judged as missing; any other failure
// to fetch it is the server's.
// Why the last try failed, naming the server and the file; empty before any failure.
std::string net_directory_problem();
