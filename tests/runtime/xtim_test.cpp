// The frame clock: the periodic flags.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/xtim.h"

namespace {

TEST(xtim, the_first_frame_starts_the_clock_and_raises_no_flag)
{
	xtim.xtim_update();
	EXPECT_LT(xtim.real_time, 0.05f);
	EXPECT_EQ(xtim.act_puff40 + xtim.act_puff1 + xtim.act_puff01, 0);
	std::this_thread::sleep_for(std::chrono::duration<double>(0.03));
	xtim.xtim_update();
	EXPECT_EQ(xtim.act_puff40, 1); // more than 0.025 s have passed
	EXPECT_EQ(xtim.act_puff1, 0);
}

} // namespace
