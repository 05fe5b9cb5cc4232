/*
 * Resolves a host's addresses without stalling the caller. The constructor either finds them at
 * once or starts a detached thread that fills a shared record. The caller then calls poll
 * repeatedly until it collects that record or the deadline passes.
 */
#include "net/lookup.h"

#include <mutex>
#include <system_error>
#include <thread>

struct lookup_class::shared_struct {
	std::mutex lock;
	bool done = false;
	std::vector<sys_address_struct> found;
};

lookup_class::lookup_class(const std::string& inHost, unsigned short inPort, float now)
    : mShared(std::make_shared<shared_struct>()), mDeadline(now + lookup_seconds)
{
	addresses = sys_resolve(inHost, inPort, true);
	if (!addresses.empty()) {
		mResult = 1;
		return;
	}
	try {
		// The thread keeps its own reference to the shared record, so it may finish after this
		// object is gone, and its result is then simply dropped.
		std::thread([shared = mShared, inHost, inPort] {
			std::vector<sys_address_struct> found = sys_resolve(inHost, inPort, false);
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
