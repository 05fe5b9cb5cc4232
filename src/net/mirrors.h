#pragma once
// The mirror list of the network build: the web servers that hold the per-file archives. The format
// is described in README.md.
#include <string>
#include <vector>

constexpr int max_servers = 10;

struct mirror_struct {
	std::string name; // [https://]host[:port], the host possibly an IPv6 address in brackets
	std::string path; // the path prefix, beginning and ending with '/'
	std::string desc; // shown in the server list on screen
};

// The file named by --servers=PATH, else the first servers.txt that exists in $XDG_CONFIG_HOME/velmora/
// and /etc/velmora/, else servers.txt in the program's folder.
std::string server_list_path();

// Reads the mirror list into `out`. Returns an empty text on success, else a message that names the
// file and what is wrong with it; `out` is then empty.
std::string read_mirror_list(std::vector<mirror_struct>& out);

// The server for the next try after a failed download: drawn at random among `count`, lower entries
// of the list more often (it may be the same one again).
int choose_server(int count);
