#pragma once
// A server's addresses, IPv6 and IPv4 in the order the system prefers. An address written as one is
// taken at once; a name is resolved on a thread of its own, so that no frame waits for the name
// server, and is given up after a time limit.
#include <memory>
#include <string>
#include <vector>

#include "platform/sys_socket.h"

class lookup_class {
public:
	// `now` and the limit on the clock of frame_clock.real_time.
	lookup_class(const std::string& inHost, unsigned short inPort, float now);
	// 1 resolved (in `addresses`), 0 still under way, -1 not resolved or out of time.
	int poll(float now);
	std::vector<sys_address_struct> addresses;

private:
	struct shared_struct;
	std::shared_ptr<shared_struct> mShared; // with the thread, which may outlive this object
	float mDeadline = 0;
	int mResult = 0;
};

constexpr float lookup_seconds = 10;
