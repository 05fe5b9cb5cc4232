// The window's display of reading and examining the directory file: drawn at most 30 times a second
// however often it is reported, never in a stage's first quarter second, and a close of the window between frames stops the reading and the
// examining.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>

#include "core/core_fixture.h"
#include "installer/core/directory.h"
#include "installer/core/progress.h"
#include "installer/screens.h"
#include "shell/main_loop.h"
#include "shell/startup.h"
#include "support/gl_fixture.h"
#include "textures/builtin_images.h"
#include "textures/colour_table.h"
#include "textures/gl_extensions.h"
#include "textures/texture_table.h"

namespace {

// The progress display on the real window: drawn at most 30 times a second however often it is
// reported, and a close of the window between frames stops the reading and the examining.
class reading_progress_test : public core_test {
protected:
	void SetUp() override
	{
		core_test::SetUp();
		screens_register_progress();
		gl_fixture_start();
		glExt.init_extensions();
		recall_ins_texes();
		colour_table.read_palette(scratch_array);
		window_state.win_dx = window_state.x_res_now = gl_fixture_width;
		window_state.win_dy = window_state.y_res_now = gl_fixture_height;
		window_state.ogl_inited = 1;
		dir_progress[0] = dir_progress[1] = dir_progress_struct();
		install_state.file_lines_read = 0;
		text = directory_header() + "DIR Velmora 9/\n";
		for (int i = 0; i < 4001; ++i) text += file_line(0, 900, "0123456789abcdef0123456789abcdef", "f" + std::to_string(i));
	}
	void TearDown() override
	{
		window_state.ogl_inited = 0;
		window_state.app_done = 0;
		install_progress = install_progress_struct();
		core_test::TearDown();
	}
	std::string text;
};

// Drawn at most 30 times a second however often it is reported, and not in the first quarter of a
// second of a stage, so that a quick examination goes by without waiting on the drawing.
TEST_F(reading_progress_test, the_examining_display_draws_at_most_30_times_a_second)
{
	auto start = std::chrono::steady_clock::now();
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	const dir_progress_struct& examining = dir_progress[1];
	EXPECT_EQ(examining.shown, 201);
	EXPECT_LE(examining.drawn, int(30 * std::max(0.0, seconds - 0.25))) << seconds << " s";
}

TEST_F(reading_progress_test, closing_the_window_stops_reading_and_examining)
{
	SDL_Event e{};
	e.type = SDL_QUIT;
	SDL_PushEvent(&e);
	read_disc(text);
	EXPECT_EQ(window_state.app_done, 1);
	EXPECT_EQ(dir_progress[0].shown, 1); // the first report of the reading saw the close
	EXPECT_EQ(install_state.file_lines_read, 1);
	EXPECT_EQ(dir_progress[1].shown, 0);
	EXPECT_EQ(sim_info.files.size(), 1u);
}

} // namespace
