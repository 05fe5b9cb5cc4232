#include "net/lookup.h"

#include <netdb.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

struct lookup_class::shared_struct {
	std::mutex lock;
	bool done = false;
	std::vector<address_struct> found;
};

static std::vector<address_struct> resolve(const std::string& host, unsigned short port, int flags)
{
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = flags;
	addrinfo* list = nullptr;
	std::vector<address_struct> found;
	if (host.empty() || getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return found;
	for (addrinfo* a = list; a; a = a->ai_next) {
		if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
		address_struct one{};
		memcpy(&one.addr, a->ai_addr, a->ai_addrlen);
		one.len = a->ai_addrlen;
		found.push_back(one);
	}
	freeaddrinfo(list);
	return found;
}

lookup_class::lookup_class(const std::string& inHost, unsigned short inPort, float now)
    : mShared(std::make_shared<shared_struct>()), mDeadline(now + lookup_seconds)
{
	addresses = resolve(inHost, inPort, AI_NUMERICHOST | AI_NUMERICSERV);
	if (!addresses.empty()) {
		mResult = 1;
		return;
	}
	try {
		std::thread([shared = mShared, inHost, inPort] {
			std::vector<address_struct> found = resolve(inHost, inPort, AI_NUMERICSERV | AI_ADDRCONFIG);
			std::lock_guard<std::mutex> hold(shared->lock);
			shared->found = std::move(found);
			shared->done = true;
		}).detach();
	} catch (const std::system_error&) {
		mResult = -1; // no thread to be had: the lookup fails like one that found nothing
	}
}

int lookup_class::poll(float now)
{
	if (mResult != 0) return mResult;
	std::lock_guard<std::mutex> hold(mShared->lock);
	if (mShared->done) {
		addresses = std::move(mShared->found);
		mResult = addresses.empty() ? -1 : 1;
	} else if (now > mDeadline) {
		mResult = -1;
	}
	return mResult;
}
