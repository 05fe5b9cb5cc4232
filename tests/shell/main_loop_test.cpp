// The window procedure, top windows, click routing and the frame loop on a real offscreen window.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "platform/sys_events.h"
#include "platform/sys_video.h"
#include "runtime/alert.h"
#include "shell/startup.h"
#include "shell/draw2d.h"
#include "shell/main_loop.h"
#include "support/sandbox.h"
#include "textures/gl_extensions.h"
#include "textures/builtin_images.h"

namespace {

// Makes a real SDL window instead of using the drawing fixture. It asks for 1024 x 768 at 32 bits
// and scale 1, creates context 0, and loads extensions and the built-in textures. TearDown
// destroys the context, so every test starts on a new window.
class window_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		leave_the_display();
		ASSERT_TRUE(sys_video_init());
		window_state.x_res_req = 1024;
		window_state.y_res_req = 768;
		window_state.col_res_req = 32;
		window_state.xy_scale_now = 1.0f;
		shell_set_resolution(1);
		ASSERT_EQ(shell_make_context(0), 1) << sys_video_error();
		ASSERT_EQ(window_state.window_created, 1);
		glExt.init_extensions();
		recall_ins_texes();
		shell_clear_menus(1);
	}
	void TearDown() override { shell_destroy_context(0); }

	// Passes a made-up event with a position and wheel delta straight to shell_handle_event, past
	// the platform queue.
	static void send(int type, int x = 0, int y = 0, int wheel = 0)
	{
		sys_event_struct ev;
		ev.type = type;
		ev.x = x;
		ev.y = y;
		ev.wheel = wheel;
		shell_handle_event(ev);
	}
};

// shell_start_window sets each top window's size, its centred position and whether it is modal.
// Window 1 (500 x 300) on 1024 x 768 sits at ((1024-500)/2, (768-300)/2) = (262, 234), and 995
// sits at (302, 259). Ids 0 and 42 take the whole surface and are not modal.
TEST_F(window_test, top_windows_take_their_size_and_are_centred)
{
	struct case_struct {
		int id;
		float dx, dy, x, y;
		int modal;
	} cases[] = {
		{0, 1024, 768, 0, 0, 0},   {1, 500, 300, 262, 234, 1},  {995, 420, 250, 302, 259, 1},
		{997, 760, 146, 132, 311, 1}, {42, 1024, 768, 0, 0, 0},
	};
	for (const case_struct& c : cases) {
		shell_start_window(c.id, 0);
		EXPECT_EQ(window_state.top_win_now, c.id);
		EXPECT_EQ(window_state.win_dx, c.dx) << c.id;
		EXPECT_EQ(window_state.win_dy, c.dy) << c.id;
		EXPECT_EQ(window_state.win_x, c.x) << c.id;
		EXPECT_EQ(window_state.win_y, c.y) << c.id;
		EXPECT_EQ(window_state.is_modal, c.modal) << c.id;
	}
	shell_start_window(1, 0);
	EXPECT_EQ(alert_texts.win_name, "EULA");
	window_state.x_res_now = 400; // a panel wider than the surface sits at 0
	shell_start_window(1, 0);
	EXPECT_EQ(window_state.win_x, 0);
	window_state.x_res_now = 1025; // an odd difference is rounded half away from zero
	// (1025-500)/2 = 262.5, which becomes 263.
	shell_start_window(1, 0);
	EXPECT_EQ(window_state.win_x, 263);
}

// The window cannot be made smaller than its text stays readable.
TEST_F(window_test, the_window_cannot_be_made_too_small_to_read)
{
	// window_state.window[0] holds the SDL_Window. SDL keeps a requested size of 300 x 200 at or
	// above the minimum, as the checks after the resize show.
	SDL_Window* window = static_cast<SDL_Window*>(window_state.window[0]);
	int min_w = 0, min_h = 0, w = 0, h = 0;
	SDL_GetWindowMinimumSize(window, &min_w, &min_h);
	EXPECT_EQ(min_w, 716);
	EXPECT_EQ(min_h, 537);
	SDL_SetWindowSize(window, 300, 200);
	SDL_GetWindowSize(window, &w, &h);
	EXPECT_GE(w, min_w);
	EXPECT_GE(h, min_h);
}

// With window 1 at (262, 234), an event at (300, 700) gives mx = 38. Its y is first flipped
// against the height of 768, giving 68, and then offset: 68-234 = -166. A wheel delta counts 120 a
// notch and is truncated toward zero, so 60 gives 0 and -200 gives -1.
TEST_F(window_test, mouse_positions_are_measured_upward_from_the_window_origin)
{
	shell_start_window(1, 0);
	send(sys_ev_mouse_move, 300, 700);
	EXPECT_EQ(window_state.mx, 300 - 262);
	EXPECT_EQ(window_state.my, 68 - 234);
	for (auto [delta, notches] : {std::pair{120, 1}, {60, 0}, {-200, -1}}) {
		window_state.mouse_wheel = 0;
		send(sys_ev_wheel, 0, 0, delta);
		EXPECT_EQ(window_state.mouse_wheel, notches) << delta;
	}
}

// Clicks are read at window-relative mx and my. On window 1, (25, 280) closes the panel but (26,
// 280) does not, and (475, 300) hits the other upper corner. Alerts 995 and 997 never close this
// way.
TEST_F(window_test, corner_boxes_close_closable_panels_only)
{
	struct case_struct {
		int win;
		float mx, my;
		bool closes;
	} cases[] = {
		{1, 25, 280, true},  {1, 26, 280, false}, {1, 475, 300, true}, {1, 250, 150, false},
		{995, 5, 245, false}, {997, 5, 140, false},
	};
	for (const case_struct& c : cases) {
		shell_start_window(c.win, 0);
		window_state.mx = c.mx;
		window_state.my = c.my;
		send(sys_ev_button_down);
		EXPECT_EQ(window_state.top_win_now, c.closes ? 0 : c.win) << c.win << " at " << c.mx << "," << c.my;
	}
	shell_start_window(1, 0);
	window_state.return_hit = 1;
	// Closing through shell_handle_click(1) also clears a pending Enter pulse, so it cannot reach
	// the main screen.
	shell_handle_click(1);
	EXPECT_EQ(window_state.top_win_now, 0);
	EXPECT_EQ(window_state.return_hit, 0);
}

// The first frame, with no top window (-1), opens the main screen. After sys_request_close, frames
// run until app_done is set. The 100-frame cap keeps a failure from hanging the test.
TEST_F(window_test, the_first_frame_opens_the_main_screen_and_closing_ends_the_loop)
{
	window_state.top_win_now = -1;
	window_state.win_started = 0;
	shell_frame();
	EXPECT_EQ(window_state.top_win_now, 0);
	EXPECT_EQ(window_state.win_started, 1);
	sys_request_close();
	int frames = 0;
	while (!window_state.app_done && frames < 100) {
		shell_frame();
		++frames;
	}
	EXPECT_EQ(window_state.app_done, 1);
}

TEST_F(window_test, an_idle_loop_waits_for_input_instead_of_spinning)
{
	window_state.use_max_cpu = 0;
	shell_frame();
	int frames = 0;
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
	while (std::chrono::steady_clock::now() < end) {
		shell_frame();
		++frames;
	}
	EXPECT_LE(frames, 33); // about 62 frames a second at the most
}

// Frames run for `seconds`, each after `before` has run; returns how many ran.
int frames_for(double seconds, const std::function<void()>& before = [] {})
{
	int frames = 0;
	auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	while (std::chrono::steady_clock::now() < end) {
		before();
		shell_frame();
		++frames;
	}
	return frames;
}

// Over 3 idle seconds only 1 to 2 frames come. Asking for a frame within 50 ms before each one
// gives 10 to 25 frames in a second. A mouse motion pushed before each frame wakes at least 20.
TEST_F(window_test, idle_frames_come_every_two_seconds_unless_asked_for_or_woken_by_input)
{
	struct case_struct {
		const char* what;
		std::function<void()> before;
		double seconds;
		int min_frames, max_frames;
	} cases[] = {
		{"idle", [] {}, 3, 1, 2},
		{"asked for within 50 ms", [] { shell_want_frame_within(0.05f); }, 1, 10, 25},
		{"the mouse moving",
		 [] {
			 SDL_Event e{};
			 e.type = SDL_MOUSEMOTION;
			 SDL_PushEvent(&e);
		 },
		 1, 20, INT_MAX},
	};
	window_state.use_max_cpu = 0;
	for (const case_struct& c : cases) {
		shell_frame();
		int frames = frames_for(c.seconds, c.before);
		EXPECT_GE(frames, c.min_frames) << c.what;
		EXPECT_LE(frames, c.max_frames) << c.what;
	}
}

// At rest nothing is drawn again: a frame that neither input nor moving work asked for is shown only when
// what it draws differs from what is on the screen, and then at once.
TEST_F(window_test, at_rest_a_frame_is_shown_only_when_it_changed)
{
	// Static so that the capture-less lambda below can read it while the test changes it.
	static int colour = 1;
	shell_app_update = [] { OGL_fillrect(colour, 1, 0, 0, 100, 100); };
	window_state.use_max_cpu = 0;
	shell_frame();
	const long shown = window_state.frames_shown;
	// At least two idle frames run in 4.5 s, yet frames_shown does not move, because the picture
	// is the same.
	EXPECT_GE(frames_for(4.5), 2);
	EXPECT_EQ(window_state.frames_shown, shown) << "an idle frame was shown";
	colour = 2;
	const auto start = std::chrono::steady_clock::now();
	while (window_state.frames_shown == shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) shell_frame();
	EXPECT_EQ(window_state.frames_shown, shown + 1);
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << "the change waited";
	// Cleared so that later tests draw nothing extra.
	shell_app_update = nullptr;
}

TEST_F(window_test, a_hidden_window_draws_nothing_and_its_frames_come_seldom)
{
	// Pushes a window event and runs a frame so that the event is handled.
	auto window_event = [](Uint8 event) {
		SDL_Event e{};
		e.type = SDL_WINDOWEVENT;
		e.window.event = event;
		SDL_PushEvent(&e);
		shell_frame();
	};
	// Clears to red, reads back pixel (10, 10), clears back to black, and tells whether red was
	// read.
	auto red_frame_shows = [] {
		glClearColor(1, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		unsigned char px[4] = {};
		glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		return px[0] == 255 && px[1] == 0;
	};
	window_state.use_max_cpu = 0;
	for (Uint8 hide : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN}) {
		window_event(hide);
		EXPECT_EQ(window_state.win_hidden, 1) << int(hide);
		EXPECT_FALSE(red_frame_shows()) << int(hide);
		// Without input not even one frame comes within a second and a half; a click then wakes it.
		std::thread waker([] {
			std::this_thread::sleep_for(std::chrono::milliseconds(1500));
			SDL_Event e{};
			e.type = SDL_MOUSEBUTTONUP;
			e.button.button = SDL_BUTTON_LEFT;
			SDL_PushEvent(&e);
		});
		// The blocking frame returns only once the waker's click arrives at 1.5 s. The 1400 ms
		// check leaves room for timer slack.
		auto start = std::chrono::steady_clock::now();
		shell_frame();
		EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400)) << int(hide);
		// Joined before the next pass, so that no waker thread outlives its iteration.
		waker.join();
		window_event(SDL_WINDOWEVENT_RESTORED);
		EXPECT_EQ(window_state.win_hidden, 0);
		EXPECT_TRUE(red_frame_shows());
	}
}

// After the clock update, the click and lift are cleared so the next frame has no button edge.
void frame_after(double seconds)
{
	std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
	shell_update_clock();
	window_state.mouse_clicked = window_state.mouse_lifted = 0;
}

// A press starts now_dragging, and a quick release turns it into mouse_did_click. A second quick
// press is a double click. Holding for 0.3 s sets delay_dragging, and that release is no click and
// clears both drag flags. A press 0.3 s after that is no double click.
TEST(frame_clock, a_quick_press_and_release_is_a_click_and_a_slow_one_is_a_drag)
{
	auto frame = [](int clicked, int lifted, double after) {
		std::this_thread::sleep_for(std::chrono::duration<double>(after));
		window_state.mouse_clicked = clicked;
		window_state.mouse_lifted = lifted;
		shell_update_clock();
	};
	frame(0, 0, 0);
	frame(1, 0, 0);
	EXPECT_EQ(window_state.now_dragging, 1);
	frame(0, 1, 0);
	EXPECT_EQ(window_state.mouse_did_click, 1);
	frame(1, 0, 0);
	EXPECT_EQ(window_state.mouse_double_clicked, 1);
	frame(0, 0, 0.3);
	EXPECT_EQ(window_state.delay_dragging, 1);
	frame(0, 1, 0);
	EXPECT_EQ(window_state.mouse_did_click, 0);
	EXPECT_EQ(window_state.now_dragging, 0);
	EXPECT_EQ(window_state.delay_dragging, 0);
	frame(1, 0, 0.3);
	EXPECT_EQ(window_state.mouse_double_clicked, 0);
}

// Moving (0.4, 0.4) leaves m_move_time alone, but a further 0.6 in x counts as movement and moves
// it on.
TEST(frame_clock, small_mouse_movements_do_not_count_as_movement)
{
	shell_update_clock();
	window_state.mx = 100;
	window_state.my = 100;
	frame_after(0.01);
	float moved_at = window_state.m_move_time;
	window_state.mx += 0.4f;
	window_state.my += 0.4f;
	frame_after(0.01);
	EXPECT_EQ(window_state.m_move_time, moved_at);
	window_state.mx += 0.6f;
	frame_after(0.01);
	EXPECT_GT(window_state.m_move_time, moved_at);
}

} // namespace
