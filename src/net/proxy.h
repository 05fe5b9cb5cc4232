#pragma once
// The proxy a request goes through: the one of the preferences, or else the ones the environment
// names (http_proxy, https_proxy, no_proxy, or their upper-case forms) as other network programs
// read them. HTTPS goes through a proxy in a tunnel (CONNECT).
#include <string>
#include <vector>

// "host:port", an IPv6 address in brackets: as CONNECT names the server.
std::string authority(const std::string& host, unsigned short port);

struct proxy_struct {
	std::string host;
	unsigned short port = 0;    // 0: no proxy
	std::string user, password; // percent-decoded; no user: no credentials are sent
	std::string name() const { return authority(host, port); } // for the log
};

// "http://[user:password@]host[:port][/]", the scheme optional, port 80 when absent. False, with
// `why` and no proxy, for another scheme or a bad host or port.
bool parse_proxy_url(const std::string& url, proxy_struct& proxy, std::string& why);
// A no_proxy list matches a host that is one of its entries or ends with "." and one ('.' before an
// entry optional, blanks around it ignored); "*" matches all.
bool no_proxy_matches(const std::string& list, const std::string& host);
// The value of a Proxy-Authorization field, "Basic " and the encoded "user:password"; empty without
// a user.
std::string proxy_authorization(const proxy_struct& proxy);
// Takes the environment's proxies for this run; they serve while the preferences name none. One
// that cannot serve is left out with a line in the log.
void read_proxy_environment();
// The proxy for a request to `host`, nullptr for a direct one.
const proxy_struct* proxy_for(const std::string& host, bool secure);
