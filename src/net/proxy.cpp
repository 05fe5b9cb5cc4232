/*
 * Chooses the proxy a request goes through and builds what it needs. read_proxy_environment parses
 * the HTTP and HTTPS proxy variables and the no-proxy list into file-level state; until it runs,
 * that state is empty and the environment offers no proxy. proxy_for prefers the proxy of the
 * preferences and otherwise falls back on that state. parse_proxy_url splits a proxy address into
 * host, port and percent-decoded credentials, which proxy_authorization turns into a Basic header
 * value.
 */
#include "net/proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <openssl/evp.h>
#include <strings.h>

#include "net/http.h"
#include "runtime/diag_log.h"

static proxy_struct env_proxy[2]; // for plain HTTP, for HTTPS
static std::string env_no_proxy;

std::string authority(const std::string& host, unsigned short port)
{
	// An IPv6 address holds colons, so it gets brackets to keep its port apart: "::1" and 8080
	// give "[::1]:8080".
	return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
}

static int hex_value(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "%40" stands for '@': a password may hold any byte so. A '%' without two hex digits stays as it is.
static std::string percent_decoded(const std::string& text)
{
	std::string out;
	for (size_t i = 0; i < text.size(); ++i) {
		// The i + 2 bound checks that both digits exist before they are read: for "%41" at i = 0
		// it holds, for "%4" it fails.
		int high = i + 2 < text.size() && text[i] == '%' ? hex_value(text[i + 1]) : -1;
		int low = high >= 0 ? hex_value(text[i + 2]) : -1;
		if (low < 0) {
			out += text[i];
			continue;
		}
		out += static_cast<char>(high * 16 + low);
		i += 2;
	}
	return out;
}

bool parse_proxy_url(const std::string& url, proxy_struct& proxy, std::string& why)
{
	std::string rest = url;
	proxy = {};
	size_t scheme = rest.find("://");
	if (scheme != std::string::npos) {
		if (strcasecmp(rest.substr(0, scheme).c_str(), "http") != 0) {
			why = "only http:// proxies are supported, not " + rest.substr(0, scheme) + "://";
			return false;
		}
		rest = rest.substr(scheme + 3);
	}
	// Anything from the first slash on, such as a trailing path, is dropped before the credentials
	// are looked for.
	rest = rest.substr(0, rest.find('/'));
	size_t at = rest.rfind('@');
	if (at != std::string::npos) {
		std::string userinfo = rest.substr(0, at);
		size_t colon = userinfo.find(':');
		proxy.user = percent_decoded(userinfo.substr(0, colon));
		if (colon != std::string::npos) proxy.password = percent_decoded(userinfo.substr(colon + 1));
		rest = rest.substr(at + 1);
	}
	if (rest.empty() || !split_server(rest, proxy.host, proxy.port) || proxy.host.empty()) {
		why = "its host or port is not one";
		// Reset so that credentials read above do not outlive a failed parse.
		proxy = {};
		return false;
	}
	return true;
}

// The address as the log shows it: without user and password.
static std::string shown(const std::string& url)
{
	size_t scheme = url.find("://");
	size_t from = scheme == std::string::npos ? 0 : scheme + 3;
	size_t at = url.rfind('@');
	// An '@' before the scheme's end belongs to no user part, so the address is shown whole.
	return at == std::string::npos || at < from ? url : url.substr(0, from) + url.substr(at + 1);
}

static std::string lowered(std::string text)
{
	std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
	return text;
}

bool no_proxy_matches(const std::string& list, const std::string& host)
{
	std::string name = lowered(trim_blanks(host));
	for (std::string entry : list_entries(list)) {
		entry = lowered(entry);
		if (entry == "*") return true;
		// A leading dot is dropped, so ".example.org" and "example.org" both match that host and
		// its subdomains, while "badexample.org" matches neither.
		if (entry.starts_with(".")) entry.erase(0, 1);
		if (entry.empty()) continue;
		if (name == entry || name.ends_with("." + entry)) return true;
	}
	return false;
}

std::string proxy_authorization(const proxy_struct& proxy)
{
	if (proxy.user.empty()) return "";
	std::string plain = proxy.user + ":" + proxy.password;
	// Base64 takes 4 bytes per started 3 input bytes, plus the NUL that EVP_EncodeBlock writes; n
	// excludes that NUL and sets the final size. For "ab:c", 9 bytes are reserved and 8 kept.
	std::string coded(4 * ((plain.size() + 2) / 3) + 1, '\0');
	int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(coded.data()),
	                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
	coded.resize(static_cast<size_t>(n));
	return "Basic " + coded;
}

// The lower-case name first, as most programs read it.
static std::string environment(const char* lower, const char* upper)
{
	const char* value = std::getenv(lower);
	if (!value || !*value) value = std::getenv(upper);
	return value ? value : "";
}

void read_proxy_environment()
{
	const char* names[2][2] = {{"http_proxy", "HTTP_PROXY"}, {"https_proxy", "HTTPS_PROXY"}};
	for (int secure = 0; secure < 2; ++secure) {
		std::string url = environment(names[secure][0], names[secure][1]);
		env_proxy[secure] = {};
		std::string why;
		if (!url.empty() && !parse_proxy_url(url, env_proxy[secure], why))
			diag_log << "The proxy " << shown(url) << " of " << names[secure][0] << " is not used: " << why << ".\n";
	}
	env_no_proxy = environment("no_proxy", "NO_PROXY");
}

const proxy_struct* proxy_for(const std::string& host, bool secure)
{
	// A single static record serves every caller, so the pointer returned for the preferred proxy
	// is overwritten by the next call.
	static proxy_struct preferred;
	// A proxy set in the preferences overrides the environment entirely: UseProxy alone decides
	// exclusions, and the environment's no-proxy list is not consulted.
	if (http.ProxyPort_int != 0 && !http.ProxyHost.empty()) {
		if (!UseProxy(host.c_str())) return nullptr;
		preferred = {http.ProxyHost, static_cast<unsigned short>(http.ProxyPort_int), "", ""};
		return &preferred;
	}
	const proxy_struct& proxy = env_proxy[secure ? 1 : 0];
	if (proxy.port == 0 || no_proxy_matches(env_no_proxy, host)) return nullptr;
	return &proxy;
}
