/*
 * Fills the server tables from the mirror list and, when a download fails, records it and picks
 * another server; the server count and choice live in stg.
 */
#include "installer/servers.h"

#include <vector>

#include "installer/stg.h"
#include "net/mirrors.h"

std::string read_server_list()
{
	// Clears every slot up to max_servers, so a shorter new list leaves no stale entries.
	for (int i = 0; i < max_servers; ++i) server_name[i] = server_path[i] = server_desc[i] = "";
	std::vector<mirror_struct> mirrors;
	std::string problem = read_mirror_list(mirrors);
	stg.num_servers = int(mirrors.size());
	for (int i = 0; i < stg.num_servers; ++i) {
		server_name[i] = mirrors[i].name;
		server_path[i] = mirrors[i].path;
		server_desc[i] = mirrors[i].desc;
	}
	return problem;
}

void choose_other_server() { stg.sel_server = choose_server(stg.num_servers); }

void download_failed(const std::string& path)
{
	stg.got_404 = 1;
	crnt_file_path = path;
	choose_other_server();
}
