#pragma once
// A TCP socket that never blocks: the caller polls it once per frame for its state and for data, and
// may wait a moment for the first of several sockets to have something.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys_socket.h"

class tls_class;

enum socket_status : unsigned char {
	socket_ready = 1,        // created, not connected
	socket_connecting = 2,   // connection under way
	socket_connected = 3,    // connection established
	socket_disconnected = 4, // over: closed by either side (the peer's close is seen by a read), reset,
	                             // refused or half-closed by Disconnect
	socket_error = 5         // a system call failed; GetOSError() holds its code
};

class tcp_socket_class {
public:
	tcp_socket_class(unsigned short inPort, bool inServer);
	~tcp_socket_class();
	tcp_socket_class(const tcp_socket_class&) = delete;
	tcp_socket_class& operator=(const tcp_socket_class&) = delete;

	static bool StartupNetworking();

	void Connect(unsigned long inIP, unsigned short inPort);
	// To an IPv4 or IPv6 address (the socket is made again for the other family).
	void Connect(const sys_address_struct& inAddress);
	// After Connect: the connection speaks TLS with `inHost`. The handshake runs within GetStatus,
	// which says Connecting until it is done and Error (code EPROTO) when it failed.
	void Secure(const std::string& inHost, unsigned short inPort);
	socket_status GetStatus();
	int GetOSError() const { return mSocketError; }
	// Why the server's certificate was refused, when that ended the connection; else empty.
	std::string refused_certificate() const;
	bool ReceivedRelease() const { return mReceivedRelease; }
	// Bytes moved, 0 when the call would block, -1 when the connection is over or failed.
	long ReadData(void* outBuf, long inLength);
	long http_WriteData(const void* inBuf, long inLength);
	// Half-closes: our sending side ends, the peer's answer can still be read.
	void Disconnect();
	// Connected with nothing to read: a connection kept for another request that the peer has not
	// closed (nor sent anything on) meanwhile.
	bool StillOpen();
	// Waits up to `ms` milliseconds until one of the sockets has something for its caller: a connection
	// settled, data or the peer's end arrived, or room to send where the flag asks for it. Returns at
	// once when one of them is not connecting or connected, as its caller then has work.
	static void WaitForAny(const std::vector<std::pair<tcp_socket_class*, bool>>& sockets, int ms);

private:
	void fail(int code);
	bool open_socket(const sys_address_struct* family_of);
	void connected();
	long sort_failure(int code, bool sending);

	sys_socket_t mWinSocket = sys_no_socket; // none when it could not be created
	socket_status mSocketStatus = socket_ready;
	int mSocketError = 0;
	bool mReceivedRelease = false; // the peer has closed its sending side
	bool mIsAServer = false;
	std::unique_ptr<tls_class> mTLS;
};
