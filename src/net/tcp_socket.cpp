#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "net/tls.h"

bool tcp_socket_class::open_socket(int family)
{
	mWinSocket = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
	if (mWinSocket < 0) {
		fail(errno);
		return false;
	}
	int one = 1;
	setsockopt(mWinSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one); // small requests go out at once
	return true;
}

tcp_socket_class::tcp_socket_class(unsigned short inPort, bool inServer)
{
	if (!open_socket(AF_INET)) return;
	sockaddr_in local{};
	local.sin_family = AF_INET;
	local.sin_addr.s_addr = htonl(INADDR_ANY);
	local.sin_port = htons(inPort);
	if (bind(mWinSocket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
		fail(errno);
		return;
	}
	if (!inServer) return;
	mIsAServer = true;
	if (listen(mWinSocket, SOMAXCONN) != 0) fail(errno);
}

tcp_socket_class::~tcp_socket_class()
{
	if (mTLS && mSocketStatus == socket_connected) mTLS->close();
	mTLS.reset();
	if (mWinSocket >= 0) close(mWinSocket);
}

// TLS writes through OpenSSL, which cannot ask send for MSG_NOSIGNAL: a broken pipe must be an error
// there too, never the end of the program.
bool tcp_socket_class::StartupNetworking()
{
	signal(SIGPIPE, SIG_IGN);
	return true;
}

bool tcp_socket_class::StillOpen()
{
	if (mSocketStatus != socket_connected || mReceivedRelease || (mTLS && mTLS->pending())) return false;
	pollfd p{mWinSocket, POLLIN, 0};
	return poll(&p, 1, 0) == 0;
}

void tcp_socket_class::fail(int code)
{
	mSocketStatus = socket_error;
	mSocketError = code;
}

void tcp_socket_class::Connect(unsigned long inIP, unsigned short inPort)
{
	sockaddr_in peer{};
	peer.sin_family = AF_INET;
	peer.sin_addr.s_addr = static_cast<in_addr_t>(inIP);
	peer.sin_port = htons(inPort);
	Connect(reinterpret_cast<sockaddr*>(&peer), sizeof peer);
}

void tcp_socket_class::Connect(const sockaddr* inAddress, socklen_t inLength)
{
	if (inAddress->sa_family != AF_INET && mWinSocket >= 0 && mSocketStatus != socket_error) {
		close(mWinSocket);
		if (!open_socket(inAddress->sa_family)) return;
	}
	mSocketStatus = socket_connecting;
	if (connect(mWinSocket, inAddress, inLength) == 0) {
		mSocketStatus = socket_connected;
		return;
	}
	if (errno != EINPROGRESS && errno != EINTR) fail(errno); // both leave the connection under way
}

void tcp_socket_class::Secure(const std::string& inHost, unsigned short inPort)
{
	if (mSocketStatus == socket_error) return;
	mTLS = std::make_unique<tls_class>(mWinSocket, inHost, inPort);
	if (mSocketStatus == socket_connected) mSocketStatus = socket_connecting;
}

std::string tcp_socket_class::refused_certificate() const { return mTLS ? mTLS->refused_certificate : ""; }

// The connection is up; with TLS, one step of its handshake decides.
void tcp_socket_class::connected()
{
	int handshake = mTLS ? mTLS->handshake() : 1;
	if (handshake > 0) mSocketStatus = socket_connected;
	if (handshake < 0) fail(EPROTO);
}

// One poll with a zero time-out: > 0 events (in `revents`), 0 nothing yet, < 0 failed (status Error).
static int poll_now(int fd, short events, short& revents, int& err)
{
	pollfd p{fd, events, 0};
	int n = poll(&p, 1, 0);
	if (n < 0 && errno == EINTR) n = 0;
	if (n < 0) err = errno;
	revents = p.revents;
	return n;
}

void tcp_socket_class::WaitForAny(const std::vector<std::pair<tcp_socket_class*, bool>>& sockets, int ms)
{
	std::vector<pollfd> fds;
	for (auto [socket, sending] : sockets) {
		socket_status status = socket->mSocketStatus;
		if (status != socket_connecting && status != socket_connected) return;
		if (socket->mTLS && socket->mTLS->pending()) return;
		bool handshaking = status == socket_connecting && socket->mTLS && socket->mTLS->handshake_started;
		short events = (status == socket_connecting && !handshaking) || sending ? POLLOUT : 0;
		if (handshaking) events = socket->mTLS->wants_write ? POLLOUT : POLLIN;
		if (status == socket_connected) events |= POLLIN;
		fds.push_back({socket->mWinSocket, events, 0});
	}
	if (!fds.empty()) poll(fds.data(), fds.size(), ms); // an interrupted or failed wait only ends early
}

socket_status tcp_socket_class::GetStatus()
{
	short revents = 0;
	int err = 0;
	if (mSocketStatus == socket_ready && mIsAServer) {
		int n = poll_now(mWinSocket, POLLIN, revents, err);
		if (n < 0) fail(err);
		if (n > 0) mSocketStatus = socket_connecting; // a connection is pending
		return mSocketStatus;
	}
	if (mSocketStatus == socket_connecting) {
		int n = poll_now(mWinSocket, POLLOUT, revents, err);
		if (n < 0) fail(err);
		// A refused or failed connection polls as writable with an error: it is over, not an Error.
		if (n > 0 && (revents & POLLOUT) && !(revents & (POLLERR | POLLHUP))) connected();
		else if (n > 0) mSocketStatus = socket_disconnected;
	}
	return mSocketStatus;
}

// A failed receive or send: 0 when it would block, else -1 with the connection over or in error.
long tcp_socket_class::sort_failure(int code, bool sending)
{
	switch (code) {
	case EAGAIN:
#if EWOULDBLOCK != EAGAIN
	case EWOULDBLOCK:
#endif
	case EINTR:
		return 0;
	case ECONNABORTED:
	case ECONNRESET:
	case ENOTCONN:
	case ETIMEDOUT:
		mSocketStatus = socket_disconnected;
		return -1;
	case ESHUTDOWN:
	case EPIPE:
		if (sending) {
			mSocketStatus = socket_disconnected;
			return -1;
		}
		break;
	}
	fail(code);
	return -1;
}

long tcp_socket_class::ReadData(void* outBuf, long inLength)
{
	if (mTLS && mSocketStatus != socket_error) {
		long got = mTLS->read(outBuf, inLength);
		if (got >= 0) return got;
		mReceivedRelease = mTLS->closed;
		if (mReceivedRelease) mSocketStatus = socket_disconnected;
		else fail(EPROTO);
		return -1;
	}
	ssize_t n = recv(mWinSocket, outBuf, static_cast<size_t>(inLength), 0);
	if (n > 0) return n;
	if (n < 0) return sort_failure(errno, false);
	// The peer's orderly close ends the connection for us too: nothing more will come.
	mReceivedRelease = true;
	mSocketStatus = socket_disconnected;
	return -1;
}

long tcp_socket_class::http_WriteData(const void* inBuf, long inLength)
{
	if (mTLS && mSocketStatus != socket_error) {
		long sent = mTLS->write(inBuf, inLength);
		if (sent < 0) fail(EPROTO);
		return sent;
	}
	ssize_t n = send(mWinSocket, inBuf, static_cast<size_t>(inLength), MSG_NOSIGNAL);
	if (n >= 0) return n;
	return sort_failure(errno, true);
}

void tcp_socket_class::Disconnect()
{
	if (mTLS && mSocketStatus == socket_connected) mTLS->close();
	shutdown(mWinSocket, SHUT_WR);
	if (mSocketStatus != socket_error) mSocketStatus = socket_disconnected;
}
