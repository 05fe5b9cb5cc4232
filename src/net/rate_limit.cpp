/*
 * Meters a byte budget: each call refills from the time elapsed, allowance grants what the bucket
 * holds, used subtracts what was actually moved, and wait_ms says how long until one byte is back.
 */
#include "net/rate_limit.h"

#include <algorithm>
#include <cmath>

static const double bucket_seconds = 0.25;

void rate_limit_class::refill(long per_second)
{
	auto now = std::chrono::steady_clock::now();
	// The first refill counts as a full quarter second, so a new limiter starts full: at 100000
	// bytes per second, 25000 bytes.
	double seconds = mFilled == std::chrono::steady_clock::time_point{} ? bucket_seconds
	                                                                     : std::chrono::duration<double>(now - mFilled).count();
	mFilled = now;
	mBytes = std::min(mBytes + seconds * static_cast<double>(per_second), bucket_seconds * static_cast<double>(per_second));
}

long rate_limit_class::allowance(long wanted, long per_second)
{
	if (per_second <= 0) return wanted;
	refill(per_second);
	return std::clamp(static_cast<long>(mBytes), 0L, wanted);
}

void rate_limit_class::used(long bytes)
{
	mBytes -= static_cast<double>(bytes);
}

int rate_limit_class::wait_ms(long per_second, int most)
{
	if (per_second <= 0) return 0;
	refill(per_second);
	if (mBytes >= 1) return 0;
	// used may push mBytes below zero, and the wait then covers that debt: -999 bytes at 1000 per
	// second gives (1 + 999) * 1000 / 1000 = 1000 ms.
	return std::min(most, static_cast<int>(std::ceil((1 - mBytes) * 1000 / static_cast<double>(per_second))));
}
