// The engine's rules on their own: the schedule reset, the stream count, the progress bar's fill,
// and one call per history.
#include "core_fixture.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/progress.h"
#include "runtime/frame_clock.h"

namespace {

using engine_test = core_test;

TEST_F(engine_test, reset_next_starts_one_stream_and_keeps_the_failure_mark)
{
	// Every field the reset should set is first given another value, so each check below proves a
	// write.
	install_schedule.next_history = 7;
	install_schedule.dir_done = 1;
	for (int i = 0; i < 4; ++i) install_schedule.stream_active[i] = install_schedule.stream_waiting[i] = install_schedule.stream_index[i] = 3;
	install_schedule.file_down = install_schedule.comp_down = install_schedule.totl_disk = 9;
	install_state.got_failed_install = 1;
	frame_clock.real_time = 42.5f;
	reset_schedule();
	EXPECT_EQ(install_schedule.next_history, 0);
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(install_schedule.stream_active[i], i == 0) << i; // this program installs with one stream
		EXPECT_EQ(install_schedule.stream_waiting[i], i == 0) << i;
		EXPECT_EQ(install_schedule.stream_index[i], 0) << i;
	}
	// star_time is taken from frame_clock.real_time at the moment of the reset.
	EXPECT_EQ(install_schedule.star_time, 42.5f);
	EXPECT_EQ(install_schedule.file_down + install_schedule.comp_down + install_schedule.totl_disk, 0);
	// The failure mark and dir_done keep their values across the reset.
	EXPECT_EQ(install_state.got_failed_install, 1);
	EXPECT_EQ(install_schedule.dir_done, 1); // the finished screen still reads it
}

TEST(engine_rules, streams_follow_the_rate)
{
	// The rate bands shown are 2 streams up to 50, then 4 up to 100, 6 up to 150, 8 up to 200, and
	// 9 at 201.
	const std::pair<float, int> cases[] = {{0, 2},   {50, 2},   {50.5f, 4}, {100, 4}, {100.5f, 6},
	                                       {150, 6}, {150.5f, 8}, {200, 8},   {201, 9}};
	for (auto [rate, streams] : cases) EXPECT_EQ(streams_for_rate(rate), streams) << rate;
}

TEST(engine_rules, progress_bar_fill)
{
	struct {
		float d1, d, d2, fill;
	} cases[] = {{0, 0, 0, 0.52f}, {5, 9, 5, 0.52f}, {0, 0, 10, 0.04f}, {0, -5, 10, 0.04f},
	             {0, 5, 10, 0.52f}, {0, 10, 10, 1},   {0, 20, 10, 1},   {10, 15, 20, 0.52f}};
	for (auto c : cases) {
		// The fourth argument 1 selects dir_progress[1], the bar checked below.
		dir_progress_bar(c.d1, c.d, c.d2, 1, "m", "p");
		EXPECT_FLOAT_EQ(dir_progress[1].fill, c.fill) << c.d1 << " " << c.d << " " << c.d2;
	}
}

TEST_F(engine_test, one_call_per_history_then_the_end)
{
	put("here.txt", "here");
	ASSERT_EQ(read_disc(directory_header() + file_line(0, 900, md5_of("here"), "Velmora 9/here.txt") +
	                    file_line(0, 840, md5_of("gone"), "Velmora 9/gone.txt") + file_line(0, 900, "GONE", "Velmora 9/gone.txt") +
	                    file_line(1, 900, md5_of("mac"), "Velmora 9/mac.txt")),
	          directory_stage::compared);
	reset_schedule();
	ASSERT_EQ(choose_files(), 1);
	// here.txt is current and skipped, gone.txt is absent and dropped, and mac.txt is not for this
	// platform; one call handles each.
	const file_action stats[] = {file_action::skipping, file_action::browsing, file_action::browsing};
	for (int call = 0; call < 3; ++call) {
		ASSERT_EQ(grab_files(), 0) << call;
		EXPECT_EQ(install_state.crnt_file_stat, stats[call]) << call;
		EXPECT_EQ(install_schedule.dir_done, 0);
	}
	// After the last history, the current name and path point at mac.txt's zip on the disc, below
	// the install name.
	EXPECT_EQ(install_state.crnt_file_name, "mac.txt.zip");
	EXPECT_EQ(install_state.crnt_file_path, disc.root + "Velmora 9.00/Velmora 9/mac.txt.zip");
	// The fourth call finds no history left, so it returns 1 and sets dir_done.
	EXPECT_EQ(grab_files(), 1);
	EXPECT_EQ(install_schedule.dir_done, 1);
}

TEST_F(engine_test, an_empty_manifest_is_finished_at_once)
{
	ASSERT_EQ(read_disc(directory_header()), directory_stage::compared);
	reset_schedule();
	ASSERT_EQ(choose_files(), 1);
	// With no histories, the first call already reports the end.
	EXPECT_EQ(grab_files(), 1);
	EXPECT_EQ(install_schedule.dir_done, 1);
}

} // namespace
