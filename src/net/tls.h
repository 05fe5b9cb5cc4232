#pragma once
// TLS over a connected non-blocking socket (OpenSSL): TLS 1.2 or newer, the server's certificate
// checked against the system's authorities and the one of tls_ca_file, its name against the host.
#include <string>

typedef struct ssl_st SSL;

// A PEM file with one more authority to trust (a private mirror's); empty for the system's alone.
extern std::string tls_ca_file;

class tls_class {
public:
	tls_class(int inSocket, const std::string& inHost, unsigned short inPort);
	~tls_class();
	tls_class(const tls_class&) = delete;
	tls_class& operator=(const tls_class&) = delete;

	// One step of the handshake: 1 done, 0 under way (wants_write says what it waits for), -1 failed
	// with a line in the log that says why.
	int handshake();
	// Bytes moved, 0 when it would block, -1 when the connection is over (`closed` tells a close by
	// the peer from a failure).
	long read(void* outBuf, long inLength);
	long write(const void* inBuf, long inLength);
	bool pending() const; // received bytes wait in TLS for a read, whatever the socket says
	// Says the end to the server. A connection freed without it would also spoil its session for the
	// next connection, which then needs a full handshake.
	void close();
	// Why the server's certificate was refused, in words for a message ("it has expired"); empty
	// while it was not.
	std::string refused_certificate;
	bool handshake_started = false;
	bool wants_write = false;
	bool closed = false;

private:
	long sort_failure(int result);
	void log_failure(const char* what);

	SSL* mSSL = nullptr;
	std::string mHost;
	std::string mSessionKey; // "host port": sessions are resumed with the same server only
};
