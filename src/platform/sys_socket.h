#pragma once
// Non-blocking TCP sockets and name resolution as the system gives them. Failures are the system's
// error numbers in the C library's terms (ECONNREFUSED, ...), whatever the system's own are.
#include <cstdint>
#include <string>
#include <vector>

typedef intptr_t sys_socket_t;
constexpr sys_socket_t sys_no_socket = -1;

// An IPv4 or IPv6 address with its port.
struct sys_address_struct {
	alignas(8) unsigned char bytes[128] = {};
	uint32_t len = 0;
	bool is_ipv4() const;
};
sys_address_struct sys_ipv4_address(uint32_t ip_network_order, unsigned short port);

// Once, before any socket: a write to a connection the peer closed is an error, never the program's end.
bool sys_networking_start();

// A socket for the address's family (IPv4 when null), sending small writes at once; 0 or the error.
int sys_socket_open(const sys_address_struct* family_of, sys_socket_t& out);
void sys_socket_close(sys_socket_t s);
// Binds to `port` on every address, and listens when `listening`.
int sys_socket_bind_any(sys_socket_t s, unsigned short port, bool listening);
enum { sys_connect_under_way = -1 };
// 0 connected, sys_connect_under_way, or the error.
int sys_socket_connect(sys_socket_t s, const sys_address_struct& to);
void sys_socket_shutdown_send(sys_socket_t s);

enum { sys_poll_in = 1, sys_poll_out = 2, sys_poll_failed = 4 };
struct sys_poll_struct {
	sys_socket_t socket;
	int wanted;   // sys_poll_in, sys_poll_out
	int seen = 0; // what came: sys_poll_in, sys_poll_out, sys_poll_failed (an error or the peer gone)
};
// Waits up to `ms` (0: looks and returns) for one of the sockets; how many have something, or -1 with the
// error in `err`. An interrupted wait counts as nothing.
int sys_socket_wait(std::vector<sys_poll_struct>& sockets, int ms, int& err);

// Bytes received or sent, 0 when the peer closed (receiving), or -1 with the error in `err`.
long sys_socket_receive(sys_socket_t s, void* data, size_t size, int& err);
long sys_socket_send(sys_socket_t s, const void* data, size_t size, int& err);

enum class sys_net_failure { would_block, connection_over, broken_pipe, other };
sys_net_failure sys_classify_socket_error(int err);

// The addresses of `host` (numeric only when `numeric_only`), IPv6 and IPv4 in the order the system
// prefers; blocks while the name server answers.
std::vector<sys_address_struct> sys_resolve(const std::string& host, unsigned short port, bool numeric_only);
// The host is written as an IPv4 or IPv6 address.
bool sys_is_ip_literal(const std::string& host);
