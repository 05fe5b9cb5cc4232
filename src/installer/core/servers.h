#pragma once
// The download servers of the network build as the installer holds them: install_state.server_name, install_state.server_path,
// install_state.server_desc and install_state.num_servers, filled from the mirror list, and the choice after a failure.
#include <string>

// Reads the mirror list, the servers' records (below) starting afresh. Returns an empty text on
// success, else a message that names the file and what is wrong with it; the list is then left empty.
std::string read_server_list();

// After a failed download: picks the server for the next try at random, those that failed less often
// first and lower entries of the list more often among equals (it may be the same one again).
void choose_other_server();

// Each failure of a server makes it wait before it is asked again: 1 second, doubling with every
// further rest up to a minute, each wait cut by a random share of up to a half so that many clients
// do not come back in step. A busy server (an answer 429 or 503 with Retry-After, `asked_seconds`)
// rests as long as it asked, up to an hour, and a random share of up to a half more; that answer does
// not double the next waits. A failure while the server rests already (a request sent before) counts
// against it but lengthens the rest only to what it asked. A success clears its record. Every
// installation starts afresh.
void reset_server_health();
void server_failed(int server, int asked_seconds = 0);
// The seconds until the server may be asked again; 0 when it may now.
double server_wait_left(int server);
void server_succeeded(int server);
bool server_ready(int server);
// Keeps install_state.sel_server when it may be asked now, else picks the healthiest server that may; false
// while every server waits.
bool choose_ready_server();
// A download of `path` (its path on the server) failed, for a refused certificate when its reason is given:
// the screens show the failure texts naming it, and another server is chosen for the next try.
void download_failed(const std::string& path, const std::string& refused_certificate);
