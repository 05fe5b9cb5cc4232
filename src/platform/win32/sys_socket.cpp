/*
 * Gives the portable networking code non-blocking TCP sockets over Winsock. Every failure is
 * reported as the errno-style code that errno_of gives for the Winsock error, and
 * sys_classify_socket_error sorts those codes. sys_networking_start must succeed before the other
 * calls.
 */
#include "platform/sys_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/sys_wide.h"

// The address bytes are reinterpreted as a sockaddr, so they must hold any socket address.
static_assert(sizeof(sys_address_struct::bytes) >= sizeof(sockaddr_storage), "an address fits");

static const sockaddr* as_sockaddr(const sys_address_struct& a) { return reinterpret_cast<const sockaddr*>(a.bytes); }
static SOCKET as_socket(sys_socket_t s) { return SOCKET(s); }
static int last_socket_error() { return errno_of(static_cast<unsigned long>(WSAGetLastError())); }

bool sys_networking_start()
{
	WSADATA data;
	// Asks for Winsock 2.2; every other call here needs a successful start first.
	return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int sys_socket_open(const sys_address_struct* family_of, sys_socket_t& out)
{
	// The family follows the given address, or IPv4 when none is given.
	int family = family_of ? as_sockaddr(*family_of)->sa_family : AF_INET;
	// WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket.
	SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
	out = s == INVALID_SOCKET ? sys_no_socket : sys_socket_t(s);
	if (s == INVALID_SOCKET) return last_socket_error();
	u_long non_blocking = 1;
	// The socket is non-blocking, so connect, recv and send return at once. Nagle's delay is
	// turned off. Neither setting's result is checked.
	ioctlsocket(s, FIONBIO, &non_blocking);
	BOOL one = TRUE;
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
	return 0;
}

void sys_socket_close(sys_socket_t s)
{
	if (s != sys_no_socket) closesocket(as_socket(s));
}

int sys_socket_bind_any(sys_socket_t s, unsigned short port, bool listening)
{
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_addr.s_addr = htonl(INADDR_ANY);
	local.sin_port = htons(port);
	if (bind(as_socket(s), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return last_socket_error();
	// listen runs only when listening is asked for, with the system's largest backlog.
	return listening && listen(as_socket(s), SOMAXCONN) != 0 ? last_socket_error() : 0;
}

int sys_socket_connect(sys_socket_t s, const sys_address_struct& to)
{
	if (connect(as_socket(s), as_sockaddr(to), int(to.len)) == 0) return 0;
	int err = WSAGetLastError();
	// A non-blocking connect normally reports would-block; that is returned as under way for the
	// caller to wait on.
	return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS ? sys_connect_under_way : errno_of(static_cast<unsigned long>(err));
}

void sys_socket_shutdown_send(sys_socket_t s) { shutdown(as_socket(s), SD_SEND); }

int sys_socket_wait(std::vector<sys_poll_struct>& sockets, int ms, int& err)
{
	std::vector<WSAPOLLFD> fds;
	for (const sys_poll_struct& p : sockets)
		fds.push_back({as_socket(p.socket), short(((p.wanted & sys_poll_in) ? POLLRDNORM : 0) | ((p.wanted & sys_poll_out) ? POLLWRNORM : 0)), 0});
	// WSAPoll is not called for an empty list, so the result is then 0.
	int n = fds.empty() ? 0 : WSAPoll(fds.data(), ULONG(fds.size()), ms);
	// On failure, revents are still read below for every entry.
	if (n < 0) err = last_socket_error();
	for (size_t i = 0; i < fds.size(); ++i) {
		short r = fds[i].revents;
		// A hang-up counts as readable and as failed, so a reader sees the end. For example,
		// POLLHUP alone gives in and failed.
		sockets[i].seen = ((r & (POLLRDNORM | POLLHUP)) ? sys_poll_in : 0) | ((r & POLLWRNORM) ? sys_poll_out : 0) |
		                  ((r & (POLLERR | POLLHUP)) ? sys_poll_failed : 0);
	}
	return n;
}

long sys_socket_receive(sys_socket_t s, void* data, size_t size, int& err)
{
	int n = recv(as_socket(s), static_cast<char*>(data), int(size), 0);
	if (n < 0) err = last_socket_error();
	return long(n);
}

long sys_socket_send(sys_socket_t s, const void* data, size_t size, int& err)
{
	int n = send(as_socket(s), static_cast<const char*>(data), int(size), 0);
	if (n < 0) err = last_socket_error();
	return long(n);
}

sys_net_failure sys_classify_socket_error(int err)
{
	// err is an errno-style code as the calls above return it.
	switch (err) {
	case EWOULDBLOCK:
	case EAGAIN:
	case EINTR: return sys_net_failure::would_block;
	case ECONNABORTED:
	case ECONNRESET:
	case ENOTCONN:
	case ETIMEDOUT: return sys_net_failure::connection_over;
	case EPIPE: return sys_net_failure::broken_pipe;
	default: return sys_net_failure::other;
	}
}
