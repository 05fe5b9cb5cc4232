/*
 * Converts between the program's fixed-size address record and socket addresses. sys_ipv4_address
 * builds an IPv4 record, sys_resolve lists the stream addresses a host resolves to, and
 * sys_is_ip_literal tests whether a text is a numeric IPv4 or IPv6 address. The record holds the
 * raw sockaddr bytes with their length, read back through as_sockaddr.
 */
#include "platform/sys_socket.h"

// Addresses and name resolution: the same calls on every system, from different headers.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

static_assert(sizeof(sys_address_struct::bytes) >= sizeof(sockaddr_storage), "an address fits");

static const sockaddr* as_sockaddr(const sys_address_struct& a) { return reinterpret_cast<const sockaddr*>(a.bytes); }

bool sys_address_struct::is_ipv4() const { return as_sockaddr(*this)->sa_family == AF_INET; }

sys_address_struct sys_ipv4_address(uint32_t ip_network_order, unsigned short port)
{
	sys_address_struct a;
	sockaddr_in peer{};
	peer.sin_family = AF_INET;
	peer.sin_addr.s_addr = ip_network_order;
	peer.sin_port = htons(port);
	memcpy(a.bytes, &peer, sizeof peer);
	a.len = sizeof peer;
	return a;
}

std::vector<sys_address_struct> sys_resolve(const std::string& host, unsigned short port, bool numeric_only)
{
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	// The port is always numeric. With numeric_only a host name fails instead of being looked up;
	// otherwise AI_ADDRCONFIG leaves out families this machine has no address for.
	hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : AI_ADDRCONFIG);
	addrinfo* list = nullptr;
	std::vector<sys_address_struct> found;
	// An empty host or a failed lookup gives an empty list.
	if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return found;
	for (addrinfo* a = list; a; a = a->ai_next) {
		if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
		sys_address_struct one;
		memcpy(one.bytes, a->ai_addr, a->ai_addrlen);
		one.len = uint32_t(a->ai_addrlen);
		found.push_back(one);
	}
	freeaddrinfo(list);
	return found;
}

bool sys_is_ip_literal(const std::string& host)
{
	unsigned char bytes[16];
	return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}
