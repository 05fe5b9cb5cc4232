#pragma once
// A real nginx on a free loopback port, configured in a temporary folder and serving a web root that
// the test fills; stopped (and the folder removed) when the object goes.
#include <string>
#include <sys/types.h>

#include "support/loopback.h"

class nginx_fixture {
public:
	// With `with_proxy`, a second port acts as a plain forward proxy (absolute request URIs). With
	// `with_tls`, a third serves the same web root over TLS, with a certificate for localhost made by
	// `openssl` from a test authority of its own (`ca_file`).
	// `locations` go into each server's block as they are (nginx's own "location" blocks), `http_extra`
	// into the http block (limit zones, maps, further servers).
	explicit nginx_fixture(bool with_proxy = false, bool with_tls = false, const std::string& locations = "",
	                       const std::string& http_extra = "");
	~nginx_fixture();
	nginx_fixture(const nginx_fixture&) = delete;
	nginx_fixture& operator=(const nginx_fixture&) = delete;

	std::string dir;      // the temporary folder, ends with '/'
	std::string web_root; // dir + "www/"
	int port = 0;
	int proxy_port = 0;   // 0 without a proxy
	int tls_port = 0;     // 0 without TLS
	std::string ca_file;  // the test authority's certificate (PEM)

	std::string server() const { return "127.0.0.1:" + std::to_string(port); }
	std::string tls_server() const { return "https://localhost:" + std::to_string(tls_port); }
	// A file under the web root; "404.html" there is the page that goes with a 404 answer.
	void put(const std::string& rel, const std::string& content) const;
	std::string access_log() const;
	std::string proxy_log() const;

private:
	void stop(); // ends nginx and removes the folder
	pid_t pid = -1;
};
