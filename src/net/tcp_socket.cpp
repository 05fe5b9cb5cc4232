/*
 * Wraps a platform socket handle in a state that callers poll. Connect starts a non-blocking
 * connection, GetStatus settles it (running TLS handshake steps once Secure attached a tls_class),
 * and ReadData and http_WriteData move bytes through TLS or the raw socket. A failure goes through
 * fail, which records the OS code; a close or reset marks the socket disconnected instead.
 * WaitForAny builds one poll set from every socket's state, so the caller sleeps until one of them
 * has work.
 */
#include "net/tcp_socket.h"

#include <cerrno>

#include "net/tls.h"

bool tcp_socket_class::open_socket(const sys_address_struct* family_of)
{
	int err = sys_socket_open(family_of, mWinSocket);
	if (err) fail(err);
	return !err;
}

tcp_socket_class::tcp_socket_class(unsigned short inPort, bool inServer)
{
	if (!open_socket(nullptr)) return;
	mIsAServer = inServer;
	// A server socket stays ready, and GetStatus then polls it for an incoming connection.
	if (int err = sys_socket_bind_any(mWinSocket, inPort, inServer)) fail(err);
}

tcp_socket_class::~tcp_socket_class()
{
	// The TLS end is sent only on an established connection, and the TLS object is freed before
	// the descriptor it uses is closed.
	if (mTLS && mSocketStatus == socket_connected) mTLS->close();
	mTLS.reset();
	sys_socket_close(mWinSocket);
}

bool tcp_socket_class::StartupNetworking() { return sys_networking_start(); }

bool tcp_socket_class::StillOpen()
{
	// Bytes already buffered inside TLS mean data arrived even if the socket does not poll
	// readable; a zero-wait poll returning 0 means nothing and no close is pending.
	if (mSocketStatus != socket_connected || mReceivedRelease || (mTLS && mTLS->pending())) return false;
	std::vector<sys_poll_struct> p = {{mWinSocket, sys_poll_in}};
	int err = 0;
	return sys_socket_wait(p, 0, err) == 0;
}

void tcp_socket_class::fail(int code)
{
	mSocketStatus = socket_error;
	mSocketError = code;
}

void tcp_socket_class::Connect(unsigned long inIP, unsigned short inPort)
{
	Connect(sys_ipv4_address(uint32_t(inIP), inPort));
}

void tcp_socket_class::Connect(const sys_address_struct& inAddress)
{
	// The first socket is opened without an address; any address that is not IPv4 gets a fresh
	// socket of its own family.
	if (!inAddress.is_ipv4() && mWinSocket != sys_no_socket && mSocketStatus != socket_error) {
		sys_socket_close(mWinSocket);
		if (!open_socket(&inAddress)) return;
	}
	mSocketStatus = socket_connecting;
	int result = sys_socket_connect(mWinSocket, inAddress);
	// sys_connect_under_way leaves the status connecting for GetStatus to settle; any other
	// nonzero result is an error code.
	if (result == 0) mSocketStatus = socket_connected;
	else if (result != sys_connect_under_way) fail(result);
}

void tcp_socket_class::Secure(const std::string& inHost, unsigned short inPort)
{
	if (mSocketStatus == socket_error) return;
	mTLS = std::make_unique<tls_class>(int(mWinSocket), inHost, inPort);
	// A connection that is already up goes back to connecting, so GetStatus runs the handshake
	// before reporting connected again.
	if (mSocketStatus == socket_connected) mSocketStatus = socket_connecting;
}

std::string tcp_socket_class::refused_certificate() const { return mTLS ? mTLS->refused_certificate : ""; }

// The connection is up; with TLS, one step of its handshake decides.
void tcp_socket_class::connected()
{
	// Without TLS, 1 stands for a finished handshake; 0 keeps the socket connecting for another
	// step on the next GetStatus.
	int handshake = mTLS ? mTLS->handshake() : 1;
	if (handshake > 0) mSocketStatus = socket_connected;
	if (handshake < 0) fail(EPROTO);
}

// One look without waiting: > 0 something came (in `seen`), 0 nothing yet, < 0 failed (with `err`).
static int poll_now(sys_socket_t s, int wanted, int& seen, int& err)
{
	std::vector<sys_poll_struct> p = {{s, wanted}};
	int n = sys_socket_wait(p, 0, err);
	seen = p[0].seen;
	return n;
}

void tcp_socket_class::WaitForAny(const std::vector<std::pair<tcp_socket_class*, bool>>& sockets, int ms)
{
	std::vector<sys_poll_struct> fds;
	for (auto [socket, sending] : sockets) {
		socket_status status = socket->mSocketStatus;
		// A socket in any other state, or with TLS bytes waiting, has work now, so the wait is
		// skipped entirely.
		if (status != socket_connecting && status != socket_connected) return;
		if (socket->mTLS && socket->mTLS->pending()) return;
		bool handshaking = status == socket_connecting && socket->mTLS && socket->mTLS->handshake_started;
		// A plain socket still connecting waits for writable; a handshake waits for the direction
		// TLS asked for; a connected socket waits for readable, and writable too when its flag is
		// set.
		int events = (status == socket_connecting && !handshaking) || sending ? sys_poll_out : 0;
		if (handshaking) events = socket->mTLS->wants_write ? sys_poll_out : sys_poll_in;
		if (status == socket_connected) events |= sys_poll_in;
		fds.push_back({socket->mWinSocket, events});
	}
	int err = 0;
	if (!fds.empty()) sys_socket_wait(fds, ms, err); // a failed wait only ends early
}

socket_status tcp_socket_class::GetStatus()
{
	int seen = 0, err = 0;
	if (mSocketStatus == socket_ready && mIsAServer) {
		int n = poll_now(mWinSocket, sys_poll_in, seen, err);
		if (n < 0) fail(err);
		if (n > 0) mSocketStatus = socket_connecting; // a connection is pending
		return mSocketStatus;
	}
	if (mSocketStatus == socket_connecting) {
		int n = poll_now(mWinSocket, sys_poll_out, seen, err);
		if (n < 0) fail(err);
		// A refused or failed connection polls as writable with an error: it is over, not an Error.
		if (n > 0 && (seen & sys_poll_out) && !(seen & sys_poll_failed)) connected();
		else if (n > 0) mSocketStatus = socket_disconnected;
	}
	return mSocketStatus;
}

// A failed receive or send: 0 when it would block, else -1 with the connection over or in error.
long tcp_socket_class::sort_failure(int code, bool sending)
{
	switch (sys_classify_socket_error(code)) {
	case sys_net_failure::would_block: return 0;
	case sys_net_failure::connection_over:
		mSocketStatus = socket_disconnected;
		return -1;
	case sys_net_failure::broken_pipe:
		// A broken pipe while sending means the peer is gone; while receiving it falls through to
		// a plain error.
		if (sending) {
			mSocketStatus = socket_disconnected;
			return -1;
		}
		break;
	case sys_net_failure::other: break;
	}
	fail(code);
	return -1;
}

long tcp_socket_class::ReadData(void* outBuf, long inLength)
{
	if (mTLS && mSocketStatus != socket_error) {
		long got = mTLS->read(outBuf, inLength);
		// On -1, a close by the peer counts as a release and anything else as a protocol error.
		if (got >= 0) return got;
		mReceivedRelease = mTLS->closed;
		if (mReceivedRelease) mSocketStatus = socket_disconnected;
		else fail(EPROTO);
		return -1;
	}
	int err = 0;
	long n = sys_socket_receive(mWinSocket, outBuf, static_cast<size_t>(inLength), err);
	if (n > 0) return n;
	if (n < 0) return sort_failure(err, false);
	// The peer's orderly close ends the connection for us too: nothing more will come.
	mReceivedRelease = true;
	mSocketStatus = socket_disconnected;
	return -1;
}

long tcp_socket_class::http_WriteData(const void* inBuf, long inLength)
{
	if (mTLS && mSocketStatus != socket_error) {
		long sent = mTLS->write(inBuf, inLength);
		// The TLS layer logs the reason; here only EPROTO is recorded.
		if (sent < 0) fail(EPROTO);
		return sent;
	}
	int err = 0;
	long n = sys_socket_send(mWinSocket, inBuf, static_cast<size_t>(inLength), err);
	if (n >= 0) return n;
	return sort_failure(err, true);
}

void tcp_socket_class::Disconnect()
{
	if (mTLS && mSocketStatus == socket_connected) mTLS->close();
	// Only the sending side ends, so the peer's answer can still be read; an error status is kept
	// so that GetOSError stays meaningful.
	sys_socket_shutdown_send(mWinSocket);
	if (mSocketStatus != socket_error) mSocketStatus = socket_disconnected;
}
