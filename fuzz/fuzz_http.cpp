// The HTTP answer parser, fed by a real connection on loopback: the input is the whole answer, sent
// in pieces whose sizes the input's first byte picks, then the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "fuzz_support.h"
#include "net/http.h"
#include "io/files.h"

static int listener()
{
	static int fd = [] {
		int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (s < 0 || bind(s, (sockaddr*)&addr, sizeof addr) != 0 || listen(s, 4) != 0) abort();
		return s;
	}();
	return fd;
}

static unsigned short port_of(int fd)
{
	sockaddr_in addr = {};
	socklen_t len = sizeof addr;
	getsockname(fd, (sockaddr*)&addr, &len);
	return ntohs(addr.sin_port);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	app_path = fuzz_path("");
	down_class down("127.0.0.1", port_of(listener()), "/a.zip", false, {}, nullptr, 0, "body.bin");
	int peer = accept4(listener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (peer < 0) abort();
	const size_t piece = size ? 1 + data[0] % 64 * 64 : 1;
	size_t sent = 0;
	// Bounded: a client that stops reading must not hold the input up for good.
	for (int round = 0; round < 100000 && !down.IsErr() && !down.IsDone(); ++round) {
		if (sent < size) {
			ssize_t n = send(peer, data + sent, std::min(piece, size - sent), MSG_NOSIGNAL);
			if (n > 0) sent += size_t(n);
		} else if (peer >= 0) {
			close(peer);
			peer = -1;
		}
		down.DoProcessing();
	}
	if (peer >= 0) close(peer);
	return 0;
}
