/*
 * Wraps BSD sockets for nonblocking TCP. Sockets open nonblocking and close-on-exec with Nagle's
 * delay off. connect reports an attempt still under way, and sys_socket_wait polls a list of
 * sockets. Calls return errno values that sys_classify_socket_error sorts into kinds.
 */
#include "platform/sys_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// Any address a sockaddr_storage can hold fits in bytes, so as_sockaddr reads within it.
static_assert(sizeof(sys_address_struct::bytes) >= sizeof(sockaddr_storage), "an address fits");

static const sockaddr* as_sockaddr(const sys_address_struct& a) { return reinterpret_cast<const sockaddr*>(a.bytes); }

// TLS writes through OpenSSL, which cannot ask send for MSG_NOSIGNAL.
bool sys_networking_start()
{
	signal(SIGPIPE, SIG_IGN);
	return true;
}

int sys_socket_open(const sys_address_struct* family_of, sys_socket_t& out)
{
	// With no address given the socket is IPv4. out gets -1 when socket fails, and a failing
	// TCP_NODELAY is ignored.
	int family = family_of ? as_sockaddr(*family_of)->sa_family : AF_INET;
	int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
	out = fd;
	if (fd < 0) return errno;
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	return 0;
}

void sys_socket_close(sys_socket_t s)
{
	if (s >= 0) close(int(s));
}

int sys_socket_bind_any(sys_socket_t s, unsigned short port, bool listening)
{
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_addr.s_addr = htonl(INADDR_ANY);
	local.sin_port = htons(port);
	if (bind(int(s), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return errno;
	// Port 0 lets the system choose. The result is 0 or the errno of whichever of bind or listen
	// failed.
	return listening && listen(int(s), SOMAXCONN) != 0 ? errno : 0;
}

int sys_socket_connect(sys_socket_t s, const sys_address_struct& to)
{
	if (connect(int(s), as_sockaddr(to), socklen_t(to.len)) == 0) return 0;
	// Completion shows later as sys_poll_out from sys_socket_wait.
	return errno == EINPROGRESS || errno == EINTR ? sys_connect_under_way : errno; // both leave it under way
}

void sys_socket_shutdown_send(sys_socket_t s) { shutdown(int(s), SHUT_WR); }

int sys_socket_wait(std::vector<sys_poll_struct>& sockets, int ms, int& err)
{
	std::vector<pollfd> fds;
	for (const sys_poll_struct& p : sockets)
		fds.push_back({int(p.socket), short(((p.wanted & sys_poll_in) ? POLLIN : 0) | ((p.wanted & sys_poll_out) ? POLLOUT : 0)), 0});
	int n = poll(fds.data(), fds.size(), ms);
	// An interrupted poll is reported like a timeout: 0 ready, with err untouched.
	if (n < 0 && errno == EINTR) n = 0;
	if (n < 0) err = errno;
	for (size_t i = 0; i < fds.size(); ++i) {
		short r = fds[i].revents;
		// sockets[i] matches fds[i]. Error and hang-up show as sys_poll_failed even when not asked
		// for.
		sockets[i].seen = ((r & POLLIN) ? sys_poll_in : 0) | ((r & POLLOUT) ? sys_poll_out : 0) |
		                  ((r & (POLLERR | POLLHUP)) ? sys_poll_failed : 0);
	}
	return n;
}

long sys_socket_receive(sys_socket_t s, void* data, size_t size, int& err)
{
	ssize_t n = recv(int(s), data, size, 0);
	// err is set only on failure; 0 from recv means the peer closed.
	if (n < 0) err = errno;
	return long(n);
}

long sys_socket_send(sys_socket_t s, const void* data, size_t size, int& err)
{
	ssize_t n = send(int(s), data, size, MSG_NOSIGNAL);
	if (n < 0) err = errno;
	return long(n);
}

sys_net_failure sys_classify_socket_error(int err)
{
	switch (err) {
	case EAGAIN:
#if EWOULDBLOCK != EAGAIN
	case EWOULDBLOCK:
#endif
	// EINTR counts as would_block so the caller simply tries again.
	case EINTR: return sys_net_failure::would_block;
	case ECONNABORTED:
	case ECONNRESET:
	case ENOTCONN:
	case ETIMEDOUT: return sys_net_failure::connection_over;
	case ESHUTDOWN:
	case EPIPE: return sys_net_failure::broken_pipe;
	default: return sys_net_failure::other;
	}
}
