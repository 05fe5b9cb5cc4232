#include "installer/core/servers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "installer/core/install_state.h"
#include "net/mirrors.h"
#include "runtime/frame_clock.h"

std::string read_server_list()
{
	for (int i = 0; i < max_servers; ++i) install_state.server_name[i] = install_state.server_path[i] = install_state.server_desc[i] = "";
	reset_server_health(); // what the servers of another list did says nothing of these
	std::vector<mirror_struct> mirrors;
	std::string problem = read_mirror_list(mirrors);
	install_state.num_servers = int(mirrors.size());
	for (int i = 0; i < install_state.num_servers; ++i) {
		install_state.server_name[i] = mirrors[i].name;
		install_state.server_path[i] = mirrors[i].path;
		install_state.server_desc[i] = mirrors[i].desc;
	}
	return problem;
}

// How each server has fared in this installation: failures since its last success, the rests they
// sent it to, and when it may be asked again.
struct server_health_struct {
	int failures = 0;
	int rests = 0;
	uint64_t retry_at = 0; // on the microsecond clock, whose whole numbers keep a wait exact
};
static server_health_struct health[max_servers];

static uint64_t now_us() { return frame_clock_class::microsecs_tot(); }
static uint64_t after_seconds(uint64_t from, double seconds) { return from + uint64_t(seconds * 1e6); }

static const double first_wait = 1, longest_wait = 60, longest_asked_wait = 3600;

void reset_server_health()
{
	for (server_health_struct& h : health) h = server_health_struct();
}

// A random share of up to a half: clients that failed together do not come back in step.
static double random_half() { return 0.5 * (double(rand()) / RAND_MAX); }

void server_failed(int server, int asked_seconds)
{
	if (server < 0 || server >= max_servers) return;
	server_health_struct& h = health[server];
	const uint64_t now = now_us();
	++h.failures;
	// A busy server says how long it wants to rest: at least that, and a random share more. Its answer
	// does not lengthen the rests after a later failure.
	const double asked = asked_seconds > 0 ? std::min(asked_seconds * (1 + random_half()), longest_asked_wait) : 0;
	// Requests sent before the server was sent to rest (the other streams') fail with it: they lengthen
	// its rest only by what it asked.
	if (now < h.retry_at || asked > 0) {
		h.retry_at = std::max(h.retry_at, after_seconds(now, asked));
		return;
	}
	const double backoff = std::min(longest_wait, first_wait * std::pow(2.0, std::min(h.rests, 16)));
	h.retry_at = after_seconds(now, backoff * (1 - random_half()));
	++h.rests;
}

double server_wait_left(int server)
{
	if (server < 0 || server >= max_servers) return 0;
	const uint64_t now = now_us(), at = health[server].retry_at;
	return at > now ? double(at - now) / 1e6 : 0;
}

void server_succeeded(int server)
{
	if (server >= 0 && server < max_servers) health[server] = server_health_struct();
}

bool server_ready(int server)
{
	return server < 0 || server >= max_servers || now_us() >= health[server].retry_at;
}

// The servers, those that failed least first, in list order among equals.
static std::vector<int> servers_by_health()
{
	std::vector<int> order;
	for (int i = 0; i < std::min(install_state.num_servers, int(max_servers)); ++i) order.push_back(i);
	std::stable_sort(order.begin(), order.end(), [](int a, int b) { return health[a].failures < health[b].failures; });
	return order;
}

void choose_other_server()
{
	std::vector<int> order = servers_by_health();
	if (order.empty()) order.push_back(0);
	install_state.sel_server = order[choose_server(int(order.size()))];
}

bool choose_ready_server()
{
	if (server_ready(install_state.sel_server)) return true;
	for (int server : servers_by_health())
		if (server_ready(server)) {
			install_state.sel_server = server;
			return true;
		}
	return false;
}

void download_failed(const std::string& path, const std::string& refused_certificate)
{
	install_state.got_404 = 1;
	install_state.crnt_file_path = path;
	install_state.refused_certificate = refused_certificate;
	choose_other_server();
}
