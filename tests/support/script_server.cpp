/*
 * Plays scripted TCP conversations on a loopback port for tests of a client. One background thread
 * accepts each connection in turn and plays one script of steps on it: sending bytes, reading a
 * request up to its blank line, waiting at a gate the test opens, closing, resetting, or relaying
 * to another port. One lock guards the recorded requests, the count of steps done, the open gates,
 * the connection in play and the stop flag. Destruction shuts the sockets down and wakes every
 * wait, then joins the thread.
 */
#include "support/script_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>

#include "support/loopback.h"

// Winsock under the names of POSIX sockets; a socket's handle fits an int on both.
#ifdef _WIN32
#define SHUT_RDWR SD_BOTH
#define SHUT_WR SD_SEND
#define MSG_NOSIGNAL 0
#define SOCK_CLOEXEC 0
#define poll WSAPoll
static int accept_connection(int fd) { return int(accept(fd, nullptr, nullptr)); }
static void close_socket(int fd) { closesocket(fd); }
// Only closing its socket ends an accept that waits.
static void stop_listening(int fd) { closesocket(fd); }
static void close_listener(int) {}
#else
static int accept_connection(int fd) { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
static void close_socket(int fd) { close(fd); }
// Wakes an accept that waits; the socket is closed after.
static void stop_listening(int fd) { shutdown(fd, SHUT_RDWR); }
static void close_listener(int fd) { close(fd); }
#endif

// A single script serves the first connection only.
script_server::script_server(std::vector<script_step> script, bool on_ipv6)
    : script_server(per_connection{}, std::vector<std::vector<script_step>>{std::move(script)}, on_ipv6)
{
}

script_server::script_server(per_connection, std::vector<std::vector<script_step>> scripts, bool on_ipv6)
    : scripts_(std::move(scripts)), ipv6_(on_ipv6)
{
	start_sockets();
	sockaddr_storage a{};
	// The address length follows the family, so bind and getsockname use the matching structure.
	socklen_t len = on_ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
	auto* four = reinterpret_cast<sockaddr_in*>(&a);
	auto* six = reinterpret_cast<sockaddr_in6*>(&a);
	if (on_ipv6) {
		six->sin6_family = AF_INET6;
		six->sin6_addr = in6addr_loopback;
	} else {
		four->sin_family = AF_INET;
		four->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	}
	listen_fd_ = int(socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
	// The port left at 0 in the zeroed address lets the system pick one; getsockname reads it
	// back. The backlog holds up to 4 waiting connections.
	if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(listen_fd_, 4) != 0 ||
	    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
		throw std::runtime_error("script server: no loopback socket");
	port = ntohs(on_ipv6 ? six->sin6_port : four->sin_port);
	// The thread starts only once the socket listens and port is set, so a client can connect as
	// soon as the constructor returns.
	thread_ = std::thread(&script_server::run, this);
}

script_server::~script_server()
{
	{
		std::lock_guard<std::mutex> hold(lock_);
		stopping_ = true;
		// Under the lock, run either sees stopping_ before it stores a new connection, or has
		// stored it already and it is shut down here.
		stop_listening(listen_fd_);
		if (conn_fd_ >= 0) shutdown(conn_fd_, SHUT_RDWR);
	}
	// Wakes both a gate that waits and the wait after the last script.
	wake_.notify_all();
	thread_.join();
	// The listener is closed only after the join; on Windows stop_listening has closed it already.
	close_listener(listen_fd_);
}

void script_server::open_gate()
{
	{
		std::lock_guard<std::mutex> hold(lock_);
		// Gates are counted, so an open that comes before the script reaches its gate lets that
		// gate pass at once; two opens let two gates pass.
		++gates_open_;
	}
	wake_.notify_all();
}

std::string script_server::request() const
{
	std::lock_guard<std::mutex> hold(lock_);
	return request_;
}

int script_server::steps_done() const
{
	std::lock_guard<std::mutex> hold(lock_);
	return steps_done_;
}

bool script_server::wait_open()
{
	std::unique_lock<std::mutex> hold(lock_);
	// False on a stop, which ends the script the way a closed connection would.
	wake_.wait(hold, [this] { return stopping_ || gates_open_ > 0; });
	if (stopping_) return false;
	--gates_open_;
	return true;
}

void script_server::run()
{
	for (size_t i = 0; i < scripts_.size(); ++i) {
		int conn = accept_connection(listen_fd_);
		// A failed accept, as after stop_listening, ends the thread.
		if (conn < 0) return;
		{
			std::lock_guard<std::mutex> hold(lock_);
			conn_fd_ = conn;
			// A stop that came between accept and here still shuts the new connection, so its
			// steps fail at once.
			if (stopping_) shutdown(conn, SHUT_RDWR);
		}
		bool open = play_script(scripts_[i], conn);
		// After the last script a connection still open stays open until the destructor; after an
		// earlier script it is closed and the next connection is accepted.
		if (open && i + 1 == scripts_.size()) {
			std::unique_lock<std::mutex> hold(lock_);
			wake_.wait(hold, [this] { return stopping_; });
		}
		std::lock_guard<std::mutex> hold(lock_);
		conn_fd_ = -1;
		close_socket(conn);
	}
}

bool script_server::play_script(const std::vector<script_step>& script, int conn)
{
	for (const script_step& step : script) {
		bool open = play(step, conn);
		std::lock_guard<std::mutex> hold(lock_);
		++steps_done_;
		// The step that ended the connection is counted as well.
		if (!open) return false;
	}
	return true;
}

// Plays one step; false once the connection is closed or broken.
bool script_server::play(const script_step& step, int conn)
{
	switch (step.kind) {
	case script_step::send:
		for (size_t at = 0; at < step.bytes.size();) {
			// send may take fewer bytes than asked, so the loop resumes where it stopped;
			// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
			long n = send(conn, step.bytes.data() + at, int(step.bytes.size() - at), MSG_NOSIGNAL);
			if (n <= 0) return false;
			at += static_cast<size_t>(n);
		}
		return true;
	case script_step::read_request: {
		std::string got;
		char buf[4096];
		// Reads until the header's blank line; bytes that came in the same chunk past it are
		// recorded too.
		while (got.find("\r\n\r\n") == std::string::npos) {
			long n = recv(conn, buf, sizeof buf, 0);
			if (n <= 0) return false;
			got.append(buf, static_cast<size_t>(n));
		}
		std::lock_guard<std::mutex> hold(lock_);
		request_ += got;
		return true;
	}
	case script_step::gate:
		return wait_open();
	case script_step::close:
		// Only the sending side closes: the client sees the end of the data while the server can
		// still read.
		shutdown(conn, SHUT_WR);
		return true;
	case script_step::reset: {
		linger hard{1, 0}; // the close that follows sends a reset
		// Returning false makes run close the socket right away.
		setsockopt(conn, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
		return false;
	}
	case script_step::relay:
		// The step's bytes hold the target port as decimal text, such as "8080".
		relay(conn, std::stoi(step.bytes));
		return false;
	}
	return false;
}

void script_server::relay(int conn, int port)
{
	int upstream = int(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(static_cast<uint16_t>(port));
	if (upstream >= 0 && connect(upstream, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
		pollfd ends[2] = {};
		ends[0].fd = conn;
		ends[1].fd = upstream;
		ends[0].events = ends[1].events = POLLIN;
		char buf[16384];
		// poll waits with no timeout; data from either end is sent on to the other, and the relay
		// ends when a side closes, fails, or a send falls short.
		for (bool open = true; open && poll(ends, 2, -1) > 0;) {
			for (int k = 0; k < 2 && open; ++k) {
				if (!ends[k].revents) continue;
				long n = recv(ends[k].fd, buf, sizeof buf, 0);
				open = n > 0 && send(ends[1 - k].fd, buf, int(n), MSG_NOSIGNAL) == n;
			}
		}
	}
	if (upstream >= 0) close_socket(upstream);
}
