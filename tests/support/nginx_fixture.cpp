#include "support/nginx_fixture.h"
#include "support/sandbox.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

static const char nginx_program[] = "/usr/sbin/nginx";

// A test authority and a certificate it signed for localhost (the name only: an address is no match).
static void make_certificates(const std::string& dir)
{
	std::ofstream(dir + "names.cnf") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
	std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
	std::string d = "'" + dir;
	std::string commands = "openssl req -x509" + key + " -keyout " + d + "ca.key' -out " + d +
	                       "ca.pem' -days 2 -subj '/CN=Velmora Test Authority' && "
	                       "openssl req" + key + " -keyout " + d + "server.key' -out " + d +
	                       "server.csr' -subj '/CN=localhost' && "
	                       "openssl x509 -req -in " + d + "server.csr' -CA " + d + "ca.pem' -CAkey " + d +
	                       "ca.key' -CAcreateserial -days 2 -extfile " + d + "names.cnf' -out " + d + "server.pem'";
	if (std::system(("(" + commands + ") >/dev/null 2>&1").c_str()) != 0)
		throw std::runtime_error("openssl could not make the test certificates");
}

nginx_fixture::nginx_fixture(bool with_proxy, bool with_tls, const std::string& locations, const std::string& http_extra)
{
	std::string templ = (fs::temp_directory_path() / "velmora-nginx-XXXXXX").string();
	if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
	dir = templ + "/";
	web_root = dir + "www/";
	fs::create_directories(web_root);
	port = free_loopback_port();
	if (with_proxy) proxy_port = free_loopback_port();
	if (with_tls) {
		tls_port = free_loopback_port();
		make_certificates(dir);
		ca_file = dir + "ca.pem";
	}

	std::ofstream conf(dir + "nginx.conf");
	conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
	     << "error_log " << dir << "error.log;\npid " << dir << "nginx.pid;\n"
	     << "events { worker_connections 1024; }\n"
	     << "http {\n"
	     // The time in milliseconds, the common form, then the connection's number and whether its TLS
	     // session was resumed ("r").
	     << "  log_format velmora '$msec $remote_addr - $remote_user [$time_local] \"$request\" $status $body_bytes_sent "
	        "\"$http_referer\" \"$http_user_agent\" $connection $ssl_session_reused';\n"
	     << "  access_log " << dir << "access.log velmora;\n"
	     << "  default_type application/octet-stream;\n  sendfile on;\n  keepalive_timeout 5;\n";
	for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
		conf << "  " << temp << "_temp_path " << dir << temp << ";\n";
	conf << "  server { listen 127.0.0.1:" << port << "; root " << web_root << "; error_page 404 /404.html; " << locations << " }\n";
	if (proxy_port)
		conf << "  server { listen 127.0.0.1:" << proxy_port << "; access_log " << dir << "proxy.log;\n"
		     << "    location / { proxy_pass http://$http_host$request_uri; } }\n";
	if (tls_port)
		conf << "  server { listen 127.0.0.1:" << tls_port << " ssl; root " << web_root << "; error_page 404 /404.html;\n"
		     << "    ssl_certificate " << dir << "server.pem; ssl_certificate_key " << dir << "server.key; " << locations << " }\n";
	conf << http_extra << "\n}\n";
	conf.close();

	pid = fork();
	if (pid == 0) {
		// The server ends with the test program, however that ends, and holds none of its files: an
		// inherited descriptor (a build lock held by the test's caller) would outlive the test in it.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		close_range(3, ~0u, 0);
		execl(nginx_program, "nginx", "-p", dir.c_str(), "-c", (dir + "nginx.conf").c_str(), nullptr);
		_exit(127);
	}
	if (pid < 0 || !wait_for_port(port) || (proxy_port && !wait_for_port(proxy_port)) || (tls_port && !wait_for_port(tls_port))) {
		std::string log = read_file(dir + "error.log");
		stop();
		throw std::runtime_error("nginx did not start: " + log);
	}
}

nginx_fixture::~nginx_fixture()
{
	stop();
}

void nginx_fixture::stop()
{
	if (pid > 0) {
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
		pid = -1;
	}
	std::error_code ec;
	fs::remove_all(dir, ec);
}

void nginx_fixture::put(const std::string& rel, const std::string& content) const
{
	fs::path p(web_root + rel);
	fs::create_directories(p.parent_path());
	std::ofstream(p, std::ios::binary) << content;
}

// nginx logs a request once it has sent the answer, so a client that has its answer can still be
// ahead of the log: the log is read once it has stopped growing for a moment.
std::string nginx_fixture::access_log() const
{
	std::string log = read_file(dir + "access.log");
	for (int tries = 0; tries < 40; ++tries) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		std::string again = read_file(dir + "access.log");
		if (again == log) break;
		log = again;
	}
	return log;
}

std::string nginx_fixture::proxy_log() const
{
	return read_file(dir + "proxy.log");
}
