#include "net/tcp_socket.h"
#include "net/lookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/loopback.h"
#include "support/script_server.h"

namespace {

const unsigned long loopback_ip = htonl(INADDR_LOOPBACK);

// Polls until `done` holds; gives up after a few seconds (the test then fails on what it checks).
void poll_until(const std::function<bool()>& done)
{
	for (int tries = 0; tries < 2000 && !done(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A client socket connected to `port` on loopback.
void connect_to(tcp_socket_class& s, int port)
{
	s.Connect(loopback_ip, static_cast<unsigned short>(port));
	poll_until([&] { return s.GetStatus() != socket_connecting; });
	ASSERT_EQ(s.GetStatus(), socket_connected);
}

// Reads until `want` bytes came in or the socket stops giving any.
std::string read_some(tcp_socket_class& s, size_t want)
{
	std::string got;
	char buf[4096];
	poll_until([&] {
		long n = s.ReadData(buf, sizeof buf);
		if (n > 0) got.append(buf, static_cast<size_t>(n));
		return got.size() >= want || n < 0;
	});
	return got;
}

} // namespace

// Addresses as such are taken at once; names are looked up aside; an unknown or empty name finds
// nothing.
TEST(tcp_socket, LookupTakesAddressesAtOnceAndNamesAsideAndFailsForUnknownNames)
{
	EXPECT_TRUE(tcp_socket_class::StartupNetworking());
	struct {
		const char* host;
		int result;
		const char* first; // the first address found
	} cases[] = {
		{"127.0.0.1", 1, "127.0.0.1"},
		{"10.1.2.3", 1, "10.1.2.3"},
		{"::1", 1, "::1"},
		{"localhost", 1, nullptr},
		{"no-such-host.invalid", -1, nullptr},
		{"", -1, nullptr},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.host);
		lookup_class lookup(c.host, 8080, 0);
		int result = 0;
		poll_until([&] { return (result = lookup.poll(0)) != 0; });
		EXPECT_EQ(result, c.result);
		if (!c.first) continue;
		ASSERT_FALSE(lookup.addresses.empty());
		const sockaddr* a = reinterpret_cast<const sockaddr*>(lookup.addresses[0].bytes);
		char text[INET6_ADDRSTRLEN] = "";
		const void* bytes = a->sa_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr)
		                                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
		inet_ntop(a->sa_family, bytes, text, sizeof text);
		EXPECT_STREQ(text, c.first);
	}
}

TEST(tcp_socket, RefusedConnectionEndsDisconnectedWithoutACode)
{
	tcp_socket_class s(0, false);
	EXPECT_EQ(s.GetStatus(), socket_ready);
	s.Connect(loopback_ip, static_cast<unsigned short>(free_loopback_port()));
	poll_until([&] { return s.GetStatus() != socket_connecting; });
	EXPECT_EQ(s.GetStatus(), socket_disconnected);
	EXPECT_EQ(s.GetOSError(), 0);
}

TEST(tcp_socket, ReadGivesZeroWhenNothingIsThereAndThePeersCloseEndsTheConnection)
{
	script_server server({wait_gate(), send_bytes("hello"), end_connection()});
	tcp_socket_class s(0, false);
	connect_to(s, server.port);
	char buf[16];
	EXPECT_EQ(s.ReadData(buf, sizeof buf), 0); // would block
	EXPECT_EQ(s.GetStatus(), socket_connected);
	EXPECT_FALSE(s.ReceivedRelease());

	server.open_gate();
	EXPECT_EQ(read_some(s, 5), "hello"); // what came before the close is read first
	long result = 0;
	poll_until([&] { return (result = s.ReadData(buf, sizeof buf)) != 0; });
	EXPECT_EQ(result, -1);
	EXPECT_TRUE(s.ReceivedRelease());
	EXPECT_EQ(s.GetStatus(), socket_disconnected);
	EXPECT_EQ(s.GetOSError(), 0);
}

TEST(tcp_socket, WriteGivesZeroWhenThePeerDoesNotRead)
{
	script_server server({}); // accepts and never reads
	tcp_socket_class s(0, false);
	connect_to(s, server.port);
	std::string block(1 << 16, 'x');
	long last = 1;
	for (int i = 0; i < 10000 && last > 0; ++i) last = s.http_WriteData(block.data(), static_cast<long>(block.size()));
	EXPECT_EQ(last, 0);
	EXPECT_EQ(s.GetStatus(), socket_connected);
	EXPECT_EQ(s.GetOSError(), 0);
}

TEST(tcp_socket, ResetByThePeerEndsDisconnectedOnReadAndOnWrite)
{
	for (bool reading : {true, false}) {
		SCOPED_TRACE(reading ? "reading" : "writing");
		script_server server({read_request(), reset_connection()});
		tcp_socket_class s(0, false);
		connect_to(s, server.port);
		ASSERT_EQ(s.http_WriteData("GET / HTTP/1.1\r\n\r\n", 18), 18);
		poll_until([&] { return server.steps_done() == 2; });
		char buf[16];
		long result = 0;
		poll_until([&] {
			result = reading ? s.ReadData(buf, sizeof buf) : s.http_WriteData("more", 4);
			return result < 0;
		});
		EXPECT_EQ(result, -1);
		EXPECT_EQ(s.GetStatus(), socket_disconnected);
		EXPECT_EQ(s.GetOSError(), 0);
	}
}

TEST(tcp_socket, DisconnectHalfClosesAndThePeersCloseThenEndsTheReads)
{
	script_server server({read_request(), send_bytes("bye"), end_connection()});
	tcp_socket_class s(0, false);
	connect_to(s, server.port);
	ASSERT_EQ(s.http_WriteData("GET / HTTP/1.1\r\n\r\n", 18), 18);
	s.Disconnect();
	EXPECT_EQ(s.GetStatus(), socket_disconnected);
	EXPECT_EQ(read_some(s, 3), "bye"); // the answer still comes in after our side is closed
	char buf[16];
	long result = 0;
	poll_until([&] { return (result = s.ReadData(buf, sizeof buf)) != 0; });
	EXPECT_EQ(result, -1);
	EXPECT_TRUE(s.ReceivedRelease());
	EXPECT_EQ(s.http_WriteData("x", 1), -1); // sending after our own close
	EXPECT_EQ(s.GetStatus(), socket_disconnected);
}

#ifndef _WIN32 // Windows has no limit of descriptors to lower
// With no descriptor left, creation fails: the socket stays in Error, Disconnect keeps that, and a
// later Connect ends in Error again with the code of the failed connect.
TEST(tcp_socket, FailedCreationStaysInErrorWithItsCode)
{
	rlimit old{};
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
	int lowest_free = dup(0);
	ASSERT_GE(lowest_free, 0);
	close(lowest_free);
	rlimit tight = old;
	tight.rlim_cur = static_cast<rlim_t>(lowest_free);
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
	tcp_socket_class s(0, false);
	setrlimit(RLIMIT_NOFILE, &old);

	EXPECT_EQ(s.GetStatus(), socket_error);
	EXPECT_EQ(s.GetOSError(), EMFILE);
	s.Disconnect();
	EXPECT_EQ(s.GetStatus(), socket_error);
	EXPECT_EQ(s.GetOSError(), EMFILE);
	s.Connect(loopback_ip, 80);
	EXPECT_EQ(s.GetStatus(), socket_error);
	EXPECT_EQ(s.GetOSError(), EBADF);
	char buf[4];
	EXPECT_EQ(s.ReadData(buf, sizeof buf), -1);
}
#endif

TEST(tcp_socket, BindingATakenPortIsAnError)
{
	int port = free_loopback_port();
	tcp_socket_class first(static_cast<unsigned short>(port), true);
	ASSERT_EQ(first.GetStatus(), socket_ready);
	tcp_socket_class second(static_cast<unsigned short>(port), true);
	EXPECT_EQ(second.GetStatus(), socket_error);
	EXPECT_EQ(second.GetOSError(), EADDRINUSE);
}

TEST(tcp_socket, ListeningSocketTurnsConnectingWhenAClientArrives)
{
	int port = free_loopback_port();
	tcp_socket_class listener(static_cast<unsigned short>(port), true);
	ASSERT_EQ(listener.GetStatus(), socket_ready);
	tcp_socket_class client(0, false);
	connect_to(client, port);
	poll_until([&] { return listener.GetStatus() != socket_ready; });
	EXPECT_EQ(listener.GetStatus(), socket_connecting);
}
