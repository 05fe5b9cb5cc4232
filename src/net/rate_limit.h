#pragma once
// A bandwidth shared by all downloads: a bucket of bytes that fills at the limit's rate and holds a
// quarter of a second's worth, so that the streams together never go faster than the limit.
#include <chrono>

class rate_limit_class {
public:
	// Bytes that may be read now, at most `wanted`; all of them without a limit (`per_second` 0).
	long allowance(long wanted, long per_second);
	void used(long bytes);
	// Milliseconds until a byte may be read again, at most `most`.
	int wait_ms(long per_second, int most);

private:
	void refill(long per_second);

	double mBytes = 0;
	std::chrono::steady_clock::time_point mFilled{};
};
