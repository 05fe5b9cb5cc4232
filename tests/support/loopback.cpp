/*
 * Loopback helpers for the tests' servers, on POSIX sockets and Winsock alike (the POSIX side
 * takes Winsock's names). start_sockets must run before any socket call. free_loopback_port lets
 * the system choose a port, wait_for_port polls with connects until something listens, and
 * test_bytes makes payloads that can be rebuilt from their seed.
 */
#include "support/loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using SOCKET = int;
static const SOCKET INVALID_SOCKET = -1;
#define closesocket close
#endif

#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <thread>

void start_sockets()
{
#ifdef _WIN32
	// The lambda runs once, on the first call; a failed start is remembered, so every later call
	// throws as well.
	static const bool started = [] {
		WSADATA data;
		return WSAStartup(MAKEWORD(2, 2), &data) == 0;
	}();
	if (!started) throw std::runtime_error("Winsock did not start");
#endif
}

static sockaddr_in loopback(int port)
{
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(static_cast<uint16_t>(port));
	return a;
}

int free_loopback_port()
{
	start_sockets();
	SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in a = loopback(0);
	socklen_t len = sizeof a;
	// Binding to port 0 lets the system choose a port; getsockname then reads back which one it
	// chose.
	if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
	    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
		throw std::runtime_error("no free loopback port");
	closesocket(s);
	return ntohs(a.sin_port);
}

bool wait_for_port(int port)
{
	start_sockets();
	// 500 tries 10 ms apart come to about five seconds of sleeping before giving up.
	for (int tries = 0; tries < 500; ++tries) {
		SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in a = loopback(port);
		bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
		closesocket(s);
		if (up) return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

std::string test_bytes(size_t size, unsigned seed)
{
	std::mt19937 gen(seed);
	std::string s(size, '\0');
	// Each byte is the low 8 bits of one 32-bit draw, so the same seed and size always give the
	// same bytes.
	for (char& c : s) c = static_cast<char>(gen());
	return s;
}
