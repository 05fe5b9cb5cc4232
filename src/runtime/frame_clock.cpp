/*
 * Supplies the program clock. xtim_seconds counts from an origin taken on its first call.
 * xtim_update sets real_time, counted from the first update, and sets the puff flags. Each puff
 * flag is 1 only for an update in which more than its interval has passed since it last fired, and
 * 0 otherwise. This gives periodic triggers from every 10 s down to every 0.025 s for code that
 * checks once per frame.
 */
#include "runtime/frame_clock.h"

#include <cmath>

#include "platform/sys_info.h"
#include "runtime/diag_log.h"

frame_clock_class frame_clock;

frame_clock_class::frame_clock_class()
	: real_time(0), total_frames(0), act_puff01(0), act_puff02(0), act_puff05(0), act_puff1(0), act_puff2(0),
	  act_puff5(0), act_puff10(0), act_puff20(0), act_puff40(0), first_miss_cycle(1), real_year(0), real_month(0),
	  real_day(0), gnd_speed_mult(1.0f), flt_speed_mult(1.0f), prd_act(0.02f), prd_sim(0.02f), prd_time_advance(0),
	  rt_rat(1.0f), totl_time(0), miss_time(0), timr_time(0), zulu_time(43200.0), locl_time(43200.0),
	  hobs_time(0), prd_max(0.05263158f), use_sys_time(0), hours_offset(0), locl_date_jan1(90), timer_running(0),
	  jog_slider_rat(0)
{
}

uint64_t frame_clock_class::microsecs_tot() { return sys_microseconds(); }

double xtim_seconds()
{
	// A function-local static is set once, on the first call, which fixes the origin.
	static const uint64_t origin = frame_clock_class::microsecs_tot();
	return double(frame_clock_class::microsecs_tot() - origin) / 1000000.0;
}

namespace {
struct puff_struct {
	// A pointer to member lets one loop set any of the nine flags.
	int frame_clock_class::*flag;
	float interval;
	float last;
};
puff_struct puffs[] = {
	{&frame_clock_class::act_puff01, 10.0f, 0}, {&frame_clock_class::act_puff02, 5.0f, 0},  {&frame_clock_class::act_puff05, 2.0f, 0},
	{&frame_clock_class::act_puff1, 1.0f, 0},   {&frame_clock_class::act_puff2, 0.5f, 0},   {&frame_clock_class::act_puff5, 0.2f, 0},
	{&frame_clock_class::act_puff10, 0.1f, 0},  {&frame_clock_class::act_puff20, 0.05f, 0}, {&frame_clock_class::act_puff40, 0.025f, 0},
};
bool started = false;
double start_time = 0;
}

void frame_clock_class::xtim_update()
{
	if (!started) {
		start_time = xtim_seconds();
		started = true;
	}
	real_time = float(xtim_seconds() - start_time);
	for (puff_struct& p : puffs) {
		// Cleared on every update, so a flag stays set for just one update.
		this->*p.flag = 0;
		// For act_puff1 (1 s), with last at 0, the flag fires at real_time 1.02, last becomes
		// 1.02, and the next firing comes after 2.02.
		if (std::fabs(real_time - p.last) > p.interval) {
			this->*p.flag = 1;
			p.last = real_time;
		}
	}
}

void frame_clock_class::profile_chart(const char* location, int is_last)
{
	// is_last ends the line with a blank line, which separates one frame's profile points from the
	// next.
	if (!track_cpu) return;
	diag_log << "profile " << location << " " << microsecs_tot() << (is_last ? "\n\n" : "\n");
}
