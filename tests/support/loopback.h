#pragma once
// Loopback ports and test bytes for the tests' servers, on POSIX sockets and on Winsock.
#include <cstddef>
#include <string>

// Winsock wants starting once per program; nothing to do elsewhere.
void start_sockets();
// A loopback port that was free a moment ago.
int free_loopback_port();
// Waits (a few seconds at most) until something accepts connections on the loopback port.
bool wait_for_port(int port);
// A test file of `size` bytes that differ from one another and from file to file with `seed`.
std::string test_bytes(size_t size, unsigned seed);
