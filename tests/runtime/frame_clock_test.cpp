// The frame clock: the periodic flags.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/frame_clock.h"

namespace {

TEST(frame_clock, the_first_frame_starts_the_clock_and_raises_no_flag)
{
	frame_clock.xtim_update();
	EXPECT_LT(frame_clock.real_time, 0.05f);
	EXPECT_EQ(frame_clock.act_puff40 + frame_clock.act_puff1 + frame_clock.act_puff01, 0);
	std::this_thread::sleep_for(std::chrono::duration<double>(0.03));
	frame_clock.xtim_update();
	EXPECT_EQ(frame_clock.act_puff40, 1); // more than 0.025 s have passed
	EXPECT_EQ(frame_clock.act_puff1, 0);
}

} // namespace
