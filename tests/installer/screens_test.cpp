// The whole installer as a user meets it: the real program on the offscreen window, driven by injected
// mouse and key input, one scripted step per frame. With VELMORA_UPDATE_DOCS set, each screen it passes
// is also kept under docs/screens/.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <map>
#include <regex>
#include <functional>
#include <utility>

#include "installer/program.h"
#include "installer/screens.h"
#include "installer/core/engine.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "platform/sys_events.h"
#include "shell/draw2d.h"
#include "shell/main_loop.h"
#include "support/disc_fixture.h"
#include "support/gl_fixture.h"
#include "support/program.h"
#include "support/sandbox.h"
#include "textures/colour_table.h"
#include "textures/glyph_sheets.h"

namespace fs = std::filesystem;

namespace {

// Queues a press at a point of the current top window (units, y upward, mapped to the window's pixels as
// the interface is fitted to them), released in a later frame.
void press_at(float x, float y)
{
	int px = int(window_state.fit_x + (window_state.win_x + x) * window_state.fit_scale);
	int py = int(window_state.pix_dy - (window_state.fit_y + (window_state.win_y + y) * window_state.fit_scale));
	SDL_Event e{};
	e.type = SDL_MOUSEMOTION;
	e.motion.x = px;
	e.motion.y = py;
	SDL_PushEvent(&e);
	e = SDL_Event{};
	e.type = SDL_MOUSEBUTTONDOWN;
	e.button.button = SDL_BUTTON_LEFT;
	e.button.x = px;
	e.button.y = py;
	SDL_PushEvent(&e);
}

void release_mouse()
{
	SDL_Event e{};
	e.type = SDL_MOUSEBUTTONUP;
	e.button.button = SDL_BUTTON_LEFT;
	SDL_PushEvent(&e);
}

void press_key(SDL_Keycode key)
{
	SDL_Event e{};
	e.type = SDL_KEYDOWN;
	e.key.keysym.sym = key;
	e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
	SDL_PushEvent(&e);
	e.type = SDL_KEYUP;
	SDL_PushEvent(&e);
}

void press_shift_tab()
{
	SDL_Event e{};
	e.type = SDL_KEYDOWN;
	e.key.keysym.sym = SDLK_LSHIFT;
	e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
	SDL_PushEvent(&e);
	press_key(SDLK_TAB);
	e.type = SDL_KEYUP;
	SDL_PushEvent(&e);
}

// Text as the system's text input sends it: in pieces that fit its messages, whole letters each.
void type_text(const std::string& text)
{
	for (size_t from = 0; from < text.size();) {
		size_t to = std::min(text.size(), from + sizeof(SDL_TextInputEvent::text) - 1);
		while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
		SDL_Event e{};
		e.type = SDL_TEXTINPUT;
		SDL_strlcpy(e.text.text, text.substr(from, to - from).c_str(), sizeof e.text.text);
		SDL_PushEvent(&e);
		from = to;
	}
}

void hold_control(bool down)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.keysym.sym = SDLK_LCTRL;
	e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
	SDL_PushEvent(&e);
}

// The colour of a point of the current top window in the frame being drawn.
std::vector<unsigned char> pixel_at(float x, float y)
{
	return gl_read_pixels(int(window_state.fit_x + (window_state.win_x + x) * window_state.fit_scale), int(window_state.fit_y + (window_state.win_y + y) * window_state.fit_scale), 1, 1);
}

// Keeps the frame being drawn as docs/screens/NAME.png when asked to.
void keep_screen(const char* name)
{
	if (!getenv("VELMORA_UPDATE_DOCS")) return;
	std::string folder = std::string(VELMORA_SOURCE_DIR) + "/docs/screens/";
	fs::create_directories(folder);
	gl_write_png(folder + name + ".png", gl_read_pixels(0, 0, window_state.pix_dx, window_state.pix_dy), window_state.pix_dx, window_state.pix_dy);
}

// The script: called once a frame; the run is ended once it has gone on too long.
std::function<void()> script;
int frames = 0;
int compared_at = 0; // the frame in which the comparison with the disk was done

void run_script()
{
	if (++frames > 20000) {
		window_state.app_done = 1;
		return;
	}
	if (install_state.stage() == directory_stage::compared && !compared_at) compared_at = frames;
	// The script counts frames as a user counts moments: at the pace of an animated screen.
	shell_want_frame_within(1 / 60.0f);
	script();
}

// The comparison is done and its frame, which also showed the reading display, has gone by.
bool comparison_shown() { return compared_at && frames > compared_at + 2; }

int run_installer(const std::string& cmd_line)
{
	shell_frame_hook = run_script;
	return installer_main(cmd_line.c_str());
}

// Screen positions of the buttons (units on the main screen or within the panel).
const float install_x = 741, install_y = 89, quit_x = 985, quit_y = 89;
const float decline_x = 342, decline_y = 21, accept_x = 429, accept_y = 21;
const float keep_every_x = 345, keep_every_y = 28;

class installer_run : public ::testing::Test {
protected:
	void SetUp() override
	{
		leave_the_display(); // the script is the user at an invisible window
		ASSERT_EQ(chdir(box.root.c_str()), 0);
	}
	void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
	// Without zenity or kdialog on the PATH the destination box is a text field, in the Tab order between
	// Change Destination and Install.
	void hide_folder_pickers()
	{
		fs::create_directories(box.path("no picker"));
		setenv("PATH", box.path("no picker").c_str(), 1);
	}
	void write_release(int n, const std::string& rel, const std::string& content)
	{
		box.write("releases/" + std::to_string(n) + "/" + rel, content);
	}
	int author_disc()
	{
		return run_shell(signing_mkdisc() + " --name 'Velmora 9.00' --release 840=" +
		                 shell_quote(box.path("releases/840")) + " --release 900=" + shell_quote(box.path("releases/900")) + " " +
		                 shell_quote(box.path("disc")) + " >/dev/null");
	}
	// Release 900 changes a file the user changed too and adds a folder.
	int author_disc_with_a_changed_file()
	{
		write_release(840, "Custom/mine.txt", "as shipped");
		write_release(900, "Custom/mine.txt", "new in 900");
		write_release(900, "Scenery/new.txt", "a folder of its own");
		box.write("dest/Custom/mine.txt", "changed by the user");
		return author_disc();
	}
	// Runs the installer in a window of w x h pixels and quits at the ready screen, kept as `screen`.
	void fits_the_window(int w, int h, const std::string& screen);
	sandbox_class box;
	std::string dest = box.path("dest/");
	std::string saved_path = getenv("PATH");
};

TEST_F(installer_run, a_whole_update_through_the_screens)
{
	// Release 840 is installed and the user changed two files of one folder; 900 changes, adds and drops files.
	for (int i = 0; i < 400; ++i) {
		std::string name = "Resources/plugins/p" + std::to_string(i) + ".txt";
		write_release(840, name, "old " + std::to_string(i));
		write_release(900, name, "new " + std::to_string(i) + std::string(2000, 'x'));
	}
	write_release(840, "Resources/plugins/dropped.txt", "gone in 900");
	write_release(840, "Airfoils/wing.afl", "wing 1");
	write_release(900, "Airfoils/wing.afl", "wing 2");
	write_release(840, "Custom/mine.txt", "as shipped");
	write_release(840, "Custom/also.txt", "as shipped too");
	write_release(900, "Custom/mine.txt", "new in 900");
	write_release(900, "Custom/also.txt", "new in 900 too");
	write_release(900, "Global Scenery/+40-120/+47-122.dsf", std::string(50000, 's'));
	ASSERT_EQ(author_disc(), 0);
	fs::copy(box.path("releases/840"), dest, fs::copy_options::recursive);
	box.write("dest/Custom/mine.txt", "changed by the user");
	box.write("dest/Custom/also.txt", "changed by the user too");

	// Each frame answers whatever is up; a press is released in the frame after it.
	int installs = 0, declined = 0, accepted = 0, questions = 0, notices = 0, quit = 0, last_press = 0;
	bool pressed = false;
	float best_rat = 0;
	auto press = [&](float x, float y) {
		press_at(x, y);
		pressed = true;
		last_press = frames;
	};
	script = [&] {
		if (pressed) {
			release_mouse();
			pressed = false;
			return;
		}
		switch (window_state.top_win_now) {
		case 1: // the licence: declined once, then accepted
			if (!declined) keep_screen("licence");
			press(declined ? accept_x : decline_x, declined ? accept_y : decline_y);
			(declined ? accepted : declined) = 1;
			break;
		case 997: // the question about the changed files, answered for the whole folder
			if (!questions++) keep_screen("question");
			press(keep_every_x, keep_every_y);
			break;
		case 995: // the completion notice
			if (!notices++) keep_screen("notice");
			press_key(SDLK_RETURN);
			pressed = true;
			last_press = frames;
			break;
		case 0:
			if (install_state.step() == install_step::ready && comparison_shown() && installs < 2 && frames > last_press + 5) {
				if (!installs) keep_screen("ready");
				press(install_x, install_y);
				++installs;
			}
			if (install_state.step() == install_step::installing) {
				if (screen_state.totl_inst_rat > 0 && best_rat == 0) keep_screen("installing");
				best_rat = std::max(best_rat, screen_state.totl_inst_rat);
			}
			if (install_state.step() == install_step::finished && notices && frames > last_press + 2 && !quit) { // a press as the notice comes up goes to it
				keep_screen("finished");
				press(quit_x, quit_y);
				quit = 1;
			}
			break;
		}
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " \"" + dest + "\""), 0);
	EXPECT_EQ(quit, 1);
	EXPECT_EQ(installs, 2);
	EXPECT_EQ(declined + accepted, 2);
	EXPECT_EQ(questions, 1) << "the declined licence asks nothing, and one answer covers the folder";
	EXPECT_EQ(notices, 1);
	EXPECT_GT(best_rat, 0.3f);
	EXPECT_EQ(install_state.got_failed_install, 0);

	// The installed tree is release 900, but for the two files the user chose to keep.
	fs::remove(box.path("releases/900/Custom/mine.txt"));
	fs::remove(box.path("releases/900/Custom/also.txt"));
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
	EXPECT_EQ(box.read("dest/Custom/also.txt"), "changed by the user too");
	fs::remove(box.path("dest/Custom/mine.txt"));
	fs::remove(box.path("dest/Custom/also.txt"));
	EXPECT_EQ(shell_output("cd " + shell_quote(dest) + " && find . -type f -print0 | sort -z | xargs -0 md5sum"),
	          shell_output("cd " + shell_quote(box.path("releases/900")) + " && find . -type f -print0 | sort -z | xargs -0 md5sum"));
	EXPECT_FALSE(box.exists("dest/Resources/plugins/dropped.txt"));
	EXPECT_NE(box.read("home/.config/Velmora Installer.prf").find("_dest_dir_path " + dest + "\n"), std::string::npos);
}

TEST_F(installer_run, without_a_disc_the_screen_keeps_looking)
{
	script = [&] {
		if (frames == 90) {
			EXPECT_EQ(install_state.stage(), directory_stage::searching);
			keep_screen("no_disc");
			press_at(quit_x, quit_y);
		}
	};
	ASSERT_EQ(run_installer("\"" + dest + "\""), 0);
	EXPECT_GE(frames, 90);
}

TEST_F(installer_run, not_enough_space_disables_install)
{
	disc_fixture_class disc(box.path("disc/"), "Velmora 9.00");
	disc.write_marker();
	// A file that claims more kilobytes than any disk holds.
	disc.write_directory(directory_header() + "DIR Velmora 9.00/\n" +
	                     file_line(0, 900, md5_of("x"), "huge.dat", 1, 2000000000));
	disc.add_file("Velmora 9.00/huge.dat", "x");
	ASSERT_TRUE(disc.sign());
	int clicked_at = 0;
	script = [&] {
		if (!clicked_at && window_state.top_win_now == 0 && comparison_shown()) {
			keep_screen("not_enough_space");
			EXPECT_EQ(screen_state.disk_space_avail, 0);
			press_at(install_x, install_y);
			clicked_at = frames;
		}
		if (clicked_at && frames == clicked_at + 5) {
			EXPECT_EQ(window_state.top_win_now, 0) << "the disabled Install button opened the licence";
			EXPECT_EQ(install_state.step(), install_step::ready);
			press_at(quit_x, quit_y);
		}
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " \"" + dest + "\""), 0);
	EXPECT_GT(clicked_at, 0);
}

// A disc whose directory file cannot be read: the status line says so and the message lines say why,
// nothing claims an installation; Install cannot be pressed and looks it, faded, not only tinted.
TEST_F(installer_run, an_unreadable_directory_file_says_so_once)
{
	disc_fixture_class disc(box.path("disc/"), "Velmora 9.00");
	disc.write_marker();
	// Signed as the publisher's, but of a format version this installer does not read.
	disc.write_directory(directory_header(899) + "DIR Velmora 9.00/\n" + file_line(0, 900, md5_of("x"), "x.txt"));
	ASSERT_TRUE(disc.sign());
	std::string status, lines[3];
	std::vector<unsigned char> face;
	script = [&] {
		if (install_state.stage() != directory_stage::unreadable || !status.empty()) return;
		status = screen_state.shown_status;
		for (int i = 0; i < 3; ++i) lines[i] = screen_state.shown_lines[i];
		face = pixel_at(706, 89);
		press_at(install_x, install_y);
		press_at(quit_x, quit_y);
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(status, "I cannot read the directory file on this DVD!");
	EXPECT_EQ(lines[0], "The disc may be damaged, or it is not an Velmora DVD this installer can read.");
	EXPECT_EQ(lines[1] + lines[2], "");
	ASSERT_EQ(face.size(), 4u);
	EXPECT_LT(std::max({face[0], face[1], face[2]}), 150) << "the disabled Install button is as bright as an enabled one";
	EXPECT_FALSE(box.exists("dest")) << "Install did something";
}

// Escape declines the licence (nothing is made on disk, nothing asked, the ready screen is back) and
// cancels the question about a changed file.
TEST_F(installer_run, escape_declines_the_licence_and_cancels_the_question)
{
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	int installs = 0, licences = 0, questions = 0, quit = 0, last_press = 0;
	bool pressed = false;
	script = [&] {
		if (pressed) {
			release_mouse();
			pressed = false;
			return;
		}
		if (window_state.top_win_now == 1 && frames > last_press + 2) {
			// Declined first, then accepted to reach the question.
			if (licences++) {
				press_at(accept_x, accept_y);
				pressed = true;
			} else {
				press_key(SDLK_ESCAPE);
			}
			last_press = frames;
		}
		if (window_state.top_win_now == 997 && frames > last_press + 2) {
			++questions;
			press_key(SDLK_ESCAPE);
			last_press = frames;
		}
		if (window_state.top_win_now != 0 || !comparison_shown() || frames <= last_press + 3) return;
		EXPECT_EQ(install_state.step(), install_step::ready);
		if (installs == 1) {
			EXPECT_FALSE(box.exists("dest/Scenery")) << "the declined licence left a folder";
		}
		if (installs < 2) {
			press_at(install_x, install_y);
			pressed = true;
			++installs;
		} else if (!quit++) {
			press_at(quit_x, quit_y);
		}
		last_press = frames;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(installs, 2);
	EXPECT_EQ(licences, 2);
	EXPECT_EQ(questions, 1);
	EXPECT_EQ(quit, 1);
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
}

// The whole installation from the keyboard alone: Tab and Shift+Tab walk the buttons of each window
// with a visible mark, Space and Enter press the focused one, Escape dismisses the notice. A declined
// licence says so on the screen.
TEST_F(installer_run, the_keyboard_alone_installs)
{
	hide_folder_pickers();
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	// Each step: the window it waits for, what it checks there, the keys it gives.
	struct step_struct {
		int win;
		std::function<bool()> ready;
		std::function<void()> keys;
	};
	std::string declined_line;
	bool mark_seen = false;
	std::vector<unsigned char> enabled_face;
	const step_struct steps[] = {
		{0, [&] { return install_state.step() == install_step::ready && comparison_shown(); }, [] { press_key(SDLK_TAB), press_key(SDLK_TAB), press_key(SDLK_TAB); }},
		{0, [&] { // Install has the focus: its mark is drawn just outside its box
			 std::vector<unsigned char> mark = pixel_at(install_x, 77);
			 mark_seen = mark[0] > 200 && mark[1] > 90 && mark[1] < 170 && mark[2] < 60;
			 enabled_face = pixel_at(706, 89);
			 keep_screen("focus_mark");
			 return true;
		 }, [] { press_key(SDLK_SPACE); }},
		{1, [] { return true; }, [] { press_key(SDLK_TAB), press_key(SDLK_SPACE); }}, // Decline
		{0, [&] { return comparison_shown(); }, [&] { declined_line = screen_state.shown_lines[2], keep_screen("licence_declined"); press_key(SDLK_TAB), press_key(SDLK_TAB), press_key(SDLK_TAB), press_key(SDLK_RETURN); }},
		{1, [] { return true; }, [] { press_shift_tab(), press_key(SDLK_RETURN); }}, // Accept, the last button
		{997, [] { return true; }, [] { for (int i = 0; i < 4; ++i) press_key(SDLK_TAB); press_key(SDLK_SPACE); }}, // keep every file of the folder
		{995, [] { return true; }, [] { press_key(SDLK_ESCAPE); }},
		{0, [] { return install_state.step() == install_step::finished; }, [] { press_shift_tab(), press_key(SDLK_RETURN); }}, // Quit
	};
	size_t next = 0;
	int last_keys = 0;
	script = [&] {
		if (next == std::size(steps) || frames <= last_keys + 3) return;
		const step_struct& s = steps[next];
		if (window_state.top_win_now != s.win || !s.ready()) return;
		s.keys();
		++next;
		last_keys = frames;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(next, std::size(steps));
	EXPECT_TRUE(mark_seen);
	ASSERT_EQ(enabled_face.size(), 4u);
	EXPECT_GT(std::max({enabled_face[0], enabled_face[1], enabled_face[2]}), 180);
	EXPECT_EQ(declined_line, "You declined the licence agreement, so nothing was installed.");
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
	EXPECT_EQ(box.read("dest/Scenery/new.txt"), "a folder of its own");
	EXPECT_LT(frames, 20000);
}

// The focus mark (orange) on the point of the current top window in the frame about to be shown.
bool marked(float x, float y)
{
	std::vector<unsigned char> p = pixel_at(x, y);
	return p[0] > 200 && p[1] > 90 && p[1] < 170 && p[2] < 60;
}

// Taps (each key's press and release in one batch of input): after each Tab the frame about to be shown
// marks the button Space then presses, in the licence and in the question.
TEST_F(installer_run, quick_taps_mark_what_space_presses)
{
	hide_folder_pickers();
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	// The licence's two buttons and the question's five, in their Tab order: where each one's mark lies.
	const std::vector<std::pair<float, float>> licence_marks = {{decline_x, 9}, {accept_x, 9}};
	const std::vector<std::pair<float, float>> question_marks = {{100, 66}, {100, 15}, {345, 66}, {345, 15}, {625, 15}};
	auto marked_one = [](const std::vector<std::pair<float, float>>& marks) {
		int found = -1;
		for (size_t i = 0; i < marks.size(); ++i)
			if (marked(marks[i].first, marks[i].second)) found = found == -1 ? int(i) : -2;
		return found;
	};
	std::vector<int> licence_seen, question_seen;
	int installs = 0, tabs = 0, last_win = 0;
	script = [&] {
		const int win = window_state.top_win_now;
		if (win != last_win) tabs = 0;
		last_win = win;
		if (win == 0 && install_state.step() == install_step::ready && comparison_shown() && installs < 2) {
			press_key(SDLK_TAB), press_key(SDLK_TAB), press_key(SDLK_TAB), press_key(SDLK_SPACE); // Change Destination, the box, Install
			++installs;
		}
		if (win == 1) { // three Tabs wrap round to Decline the first time, two reach Accept the second
			if (tabs) licence_seen.push_back(marked_one(licence_marks));
			if (tabs < (installs == 1 ? 3 : 2)) ++tabs, press_key(SDLK_TAB);
			else press_key(SDLK_SPACE);
		}
		if (win == 997) { // four Tabs reach "keep every old file in this directory"
			if (tabs) question_seen.push_back(marked_one(question_marks));
			if (tabs < 4) ++tabs, press_key(SDLK_TAB);
			else press_key(SDLK_SPACE);
		}
		if (win == 995) press_key(SDLK_RETURN);
		if (win == 0 && install_state.step() == install_step::finished) window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(licence_seen, (std::vector<int>{0, 1, 0, 0, 1}));
	EXPECT_EQ(question_seen, (std::vector<int>{0, 1, 2, 3}));
	EXPECT_EQ(installs, 2);
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
	EXPECT_EQ(box.read("dest/Scenery/new.txt"), "a folder of its own");
}

// The whole installation typed ahead at once, every tap in one batch of input: each press takes the
// keys after it to the window it opens, once that window is shown.
TEST_F(installer_run, an_installation_typed_ahead_in_one_batch)
{
	hide_folder_pickers();
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	bool typed = false;
	script = [&] {
		if (!typed && window_state.top_win_now == 0 && comparison_shown()) {
			typed = true;
			for (SDL_Keycode k : {SDLK_TAB, SDLK_TAB, SDLK_TAB, SDLK_SPACE,                // Install
			                      SDLK_TAB, SDLK_TAB, SDLK_RETURN,                         // Accept
			                      SDLK_TAB, SDLK_TAB, SDLK_TAB, SDLK_TAB, SDLK_SPACE})     // keep every file
				press_key(k);
		}
		if (window_state.top_win_now == 995) press_key(SDLK_RETURN);
		if (install_state.step() == install_step::finished && window_state.top_win_now == 0) window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(install_state.step(), install_step::finished);
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
	EXPECT_EQ(box.read("dest/Scenery/new.txt"), "a folder of its own");
}

// From Install to the end the screen shows the installation: never the ready screen's status or its
// Install button, a percentage that starts from the ready screen and ends at 100 % with the total, and
// the files by their own names, not their archives'.
TEST_F(installer_run, the_progress_runs_from_the_ready_screen_to_the_total)
{
	write_release(840, "Resources/plugins/p0.txt", "old");
	unsigned seed = 1; // text that does not compress, so that the installation takes a few frames
	for (int i = 0; i < 60; ++i) {
		std::string text(100000, ' ');
		for (char& c : text) c = char('a' + (seed = seed * 1103515245 + 12345) % 26);
		write_release(900, "Resources/plugins/p" + std::to_string(i) + ".txt", text);
	}
	ASSERT_EQ(author_disc(), 0);
	std::vector<std::string> statuses, percents, files;
	bool pressed = false, in_panel = false;
	script = [&] {
		if (window_state.top_win_now == 1) return in_panel = true, press_at(accept_x, accept_y);
		if (window_state.top_win_now == 995) return in_panel = true, press_key(SDLK_RETURN);
		// The frame in which a panel closed showed the panel, not the screen.
		if (std::exchange(in_panel, false) || window_state.top_win_now != 0) return;
		release_mouse();
		if (!pressed && comparison_shown()) {
			pressed = true;
			return press_at(install_x, install_y);
		}
		if (!pressed || screen_state.informed) return;
		statuses.push_back(screen_state.shown_status);
		percents.push_back(screen_state.shown_lines[1].substr(0, 6));
		files.push_back(screen_state.shown_lines[0]);
		if (install_state.step() == install_step::finished) window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	ASSERT_FALSE(statuses.empty());
	for (const std::string& s : statuses) EXPECT_EQ(s, "I am installing this now...");
	EXPECT_EQ(percents.back(), "100.0%");
	EXPECT_EQ(screen_state.shown_lines[1], "100.0% done with the DVD install, having installed 6.0 Meg of 6.0 Meg for the DVD install.");
	const std::string installing = "Reading and installing file p";
	for (const std::string& f : files) EXPECT_TRUE(f.rfind(installing, 0) == 0 && f.size() > 5 && f.substr(f.size() - 5) == ".txt.") << f;
}

// Cancel in the question: the ready screen says so, and the folders the run made for the installation
// are gone again where they stayed empty; the destination's own folders stay.
TEST_F(installer_run, cancel_in_the_question_says_so_and_takes_back_its_folders)
{
	write_release(900, "Global Scenery/+40-120/+47-122.dsf", "scenery");
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	std::string note;
	int installs = 0, last_press = 0;
	script = [&] {
		if (frames <= last_press + 3) return;
		release_mouse();
		last_press = frames;
		if (window_state.top_win_now == 1) return press_at(accept_x, accept_y);
		if (window_state.top_win_now == 997) return press_at(625, 28); // Cancel the whole installation
		if (window_state.top_win_now != 0 || !comparison_shown()) return;
		if (!installs++) return press_at(install_x, install_y);
		note = screen_state.shown_lines[2];
		window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(note, "The installation was cancelled; nothing was changed.");
	EXPECT_EQ(install_state.step(), install_step::ready);
	for (const char* made : {"dest/Scenery", "dest/Global Scenery", "dest/Output", "dest/Resources"}) EXPECT_FALSE(box.exists(made)) << made;
	EXPECT_EQ(box.read("dest/Custom/mine.txt"), "changed by the user");
}

// Closing the window in the middle of an installation is answered as SIGINT: code 6, and how many files
// were done on standard output, in the log and on the screen. The files done are in place.
TEST_F(installer_run, closing_the_window_while_installing_says_how_far_it_came)
{
	write_release(840, "Resources/plugins/p0.txt", "old");
	for (int i = 0; i < 400; ++i) write_release(900, "Resources/plugins/p" + std::to_string(i) + ".txt", std::string(30000, 'p'));
	ASSERT_EQ(author_disc(), 0);
	bool pressed = false;
	script = [&] {
		if (window_state.top_win_now == 1) return press_at(accept_x, accept_y);
		release_mouse();
		if (!pressed && comparison_shown()) pressed = true, press_at(install_x, install_y);
		if (install_state.step() == install_step::installing && install_schedule.totl_disk > 0) sys_request_close();
	};
	testing::internal::CaptureStdout();
	const int code = run_installer("--log=" + box.path("Log.txt") + " --media=" + box.path("disc") + " " + dest);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(code, 6);
	int done = -1, total = -1;
	ASSERT_EQ(sscanf(out.c_str(), "Interrupted: %d of %d files done.", &done, &total), 2) << out;
	EXPECT_GT(done, 0);
	EXPECT_LT(done, total);
	EXPECT_EQ(total, 400);
	const std::string line = "Interrupted: " + std::to_string(done) + " of 400 files done.";
	EXPECT_EQ(out, line + "\n");
	EXPECT_NE(box.read("Log.txt").find(line + "\n"), std::string::npos);
	EXPECT_EQ(screen_state.shown_lines[0], line);
	int in_place = 0; // an unpacking under way when the window closed is finished first
	for (const auto& e : fs::directory_iterator(box.path("dest/Resources/plugins"))) {
		EXPECT_NE(e.path().filename().string()[0], '.') << "a temporary file is left: " << e.path();
		EXPECT_EQ(fs::file_size(e.path()), 30000u) << e.path();
		++in_place;
	}
	EXPECT_GE(in_place, done);
}

// The button labels of the question window keep clear of their buttons' ends: for each line of letters
// on a button, the room between it and the nearer end, in units, from one frame's drawing.
std::vector<float> label_room(const std::vector<OGL_vertex_struct>& v)
{
	const glyph_sheet_struct& g = glyph_sheet_bind(11);
	std::map<float, std::pair<float, float>> lines; // baseline: the letters' left and right
	std::vector<std::array<float, 4>> pieces;        // quads that are not letters: x0, y0, x1, y1
	for (size_t i = 0; i + 3 < v.size(); i += 4) {
		if (!v[i].glyph) {
			pieces.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y});
			continue;
		}
		const int cell = int(std::lround(v[i + 1].t * g.tex_h / g.cell_h)) * glyph_sheet_columns + int(std::lround(v[i].s * g.tex_w / g.cell_w));
		const float pen = v[i].x + g.pen[cell], baseline = v[i].y + g.baseline;
		auto [it, fresh] = lines.try_emplace(baseline, pen, pen + g.advance[cell]);
		it->second = {std::min(it->second.first, pen), std::max(it->second.second, pen + g.advance[cell])};
	}
	std::vector<float> room;
	for (const auto& [baseline, span] : lines) {
		float left = 1e9f, right = -1e9f; // the button under the line: the pieces it is made of
		for (const auto& p : pieces)
			if (p[1] < baseline && baseline < p[3] && p[2] - p[0] < 200 && p[2] > span.first - 40 && p[0] < span.second + 40)
				left = std::min(left, p[0]), right = std::max(right, p[2]);
		if (left < right) room.push_back(std::min(span.first - left, right - span.second));
	}
	return room;
}

TEST_F(installer_run, the_question_labels_keep_clear_of_their_buttons_ends)
{
	ASSERT_EQ(author_disc_with_a_changed_file(), 0);
	std::vector<OGL_vertex_struct> drawn;
	std::vector<float> room;
	int pressed = 0;
	script = [&] {
		if (window_state.top_win_now == 1) return press_at(accept_x, accept_y);
		if (window_state.top_win_now == 997) {
			if (OGL_vertex_record) { // the frame is drawn: its labels, then Escape cancels
				OGL_vertex_record = nullptr;
				room = label_room(drawn);
				return press_key(SDLK_ESCAPE);
			}
			return void(OGL_vertex_record = &drawn);
		}
		release_mouse();
		if (install_state.step() == install_step::ready && comparison_shown() && !pressed++) return press_at(install_x, install_y);
		if (pressed && frames > 600) window_state.app_done = 1; // never the question
		if (pressed && !room.empty()) window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	ASSERT_EQ(room.size(), 5u);
	for (float r : room) EXPECT_GE(r, 12) << "a label reaches the end of its button";
}

// A failure that stops many files is said once, with its count: here a file stands where the folder of
// twenty files must be made, so the folders and the files in them fail, each kind said once.
TEST_F(installer_run, a_failure_of_many_files_is_one_alert_with_the_count)
{
	write_release(840, "a.txt", "old");
	for (int i = 0; i < 20; ++i) write_release(900, "Resources/plugins/p" + std::to_string(i) + ".txt", "plugin");
	ASSERT_EQ(author_disc(), 0);
	box.write("dest/Resources", "a file where a folder belongs");
	int panels = 0, last_win = 0;
	bool pressed = false;
	script = [&] {
		const int win = std::exchange(last_win, window_state.top_win_now);
		if (window_state.top_win_now == 995 && win != 995) ++panels;
		if (window_state.top_win_now == 1) return press_at(accept_x, accept_y);
		if (window_state.top_win_now == 995) return press_key(SDLK_RETURN);
		release_mouse();
		if (!pressed && comparison_shown()) pressed = true, press_at(install_x, install_y);
		if (install_state.step() == install_step::finished && window_state.top_win_now == 0) window_state.app_done = 1;
	};
	ASSERT_EQ(run_installer("--log=" + box.path("Log.txt") + " --media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(install_state.got_failed_install, 1);
	EXPECT_EQ(panels, 2) << "one alert a failure";
	const std::string log = box.read("Log.txt");
	EXPECT_TRUE(std::regex_search(log, std::regex("An error occurred while creating new folders\\. Make sure you are installing to a directory "
	                                              "that you have access to!\nThis happened [2-9] times; the log lists each one\\.\n")))
	    << log;
}

#ifndef _WIN32 // a run as another user
// A destination that cannot be written is said on the ready screen, before Install, and Install is not
// offered: a press on it opens nothing. Run as root, the run is another user's, for whom the destination is
// read-only.
TEST_F(installer_run, a_destination_that_cannot_be_written_is_said_before_install)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	fs::create_directories(dest);
	std::error_code ec;
	fs::permissions(box.root, fs::perms::all, fs::perm_options::add, ec);
	for (fs::recursive_directory_iterator it(box.root), end; it != end; ++it) fs::permissions(it->path(), fs::perms::all, fs::perm_options::add, ec);
	const fs::perms read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
	                            fs::perms::others_read | fs::perms::others_exec;
	fs::permissions(dest, read_only, fs::perm_options::replace);
	const std::string expected = "I cannot write to " + dest + ": " + error_str(EACCES) + ".";
	EXPECT_EXIT(
		{
			const uid_t nobody = 65534;
			if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
			std::string line;
			bool opened = false;
			int pressed_at = 0;
			script = [&] {
				if (window_state.top_win_now != 0) opened = true;
				if (!pressed_at && comparison_shown()) {
					line = screen_state.shown_lines[2];
					press_at(install_x, install_y);
					pressed_at = frames;
				}
				if (pressed_at && frames > pressed_at + 5) window_state.app_done = 1;
			};
			run_installer("--media=" + box.path("disc") + " " + dest);
			fprintf(stderr, "line: %s\n", line.c_str());
			_exit(opened ? 4 : line == expected ? 0 : 5);
		},
		::testing::ExitedWithCode(0), "");
}
#endif

// Without zenity or kdialog the destination box is a text field: Escape leaves the destination as it
// was; Change Destination, Backspace, a paste and typed accented letters, then Enter, make a new one.
TEST_F(installer_run, without_a_folder_picker_the_destination_is_typed)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	hide_folder_pickers();
	const std::string typed_dest = box.root + "Jeux vid\xC3\xA9o/\xC3\x9C" "ber Fl\xC3\xBC" "ge/";
	auto erase_all = [] {
		for (size_t i = 0; i < install_state.dest_dir_path.size(); ++i) press_key(SDLK_BACKSPACE);
	};
	struct step_struct {
		std::function<bool()> ready;
		std::function<void()> act;
	};
	std::string after_escape, status_after;
	const step_struct steps[] = {
		{[] { return comparison_shown(); }, [] { press_at(200, 89); }}, // into the box
		{[] { return true; }, [&] { release_mouse(), erase_all(), type_text("/nowhere"), press_key(SDLK_ESCAPE); }},
		{[] { return true; }, [&] { after_escape = install_state.dest_dir_path, type_text("x"), press_at(73, 89); }}, // Change Destination
		{[] { return true; }, [&] {
			 release_mouse(), erase_all();
			 SDL_SetClipboardText((box.root + "Jeux vid\xC3\xA9o/\n").c_str()); // as a file manager copies a folder
			 hold_control(true), press_key(SDLK_v), hold_control(false);
		 }},
		{[] { return true; }, [] { type_text("\xC3\x9C" "ber Fl\xC3\xBC" "ge/"); }},
		{[] { return true; }, [] { keep_screen("typed_destination"), press_key(SDLK_RETURN); }},
		{[] { compared_at = 0; return true; }, [] {}},
		{[] { return comparison_shown(); }, [&] { status_after = screen_state.shown_status, keep_screen("accented_path"), press_at(quit_x, quit_y); }},
	};
	size_t next = 0;
	int last_step = 0;
	script = [&] {
		if (next == std::size(steps) || frames <= last_step + 3 || window_state.top_win_now != 0 || !steps[next].ready()) return;
		steps[next++].act();
		last_step = frames;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(next, std::size(steps));
	EXPECT_EQ(after_escape, dest) << "Escape changed the destination";
	EXPECT_EQ(install_state.dest_dir_path, typed_dest);
	EXPECT_EQ(status_after, "Not Installed in the selected directory!");
}

// The destination box edits as a text box does: it is in the Tab order, the only thing marked while it
// has the keyboard; editing starts with the old path selected, so typing replaces it; Home, End, the
// arrows, Delete, Ctrl+A and Ctrl+Backspace edit it; its letters come from the system's text input.
TEST_F(installer_run, the_destination_box_edits_as_a_text_box_does)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	hide_folder_pickers();
	auto with_control = [](SDL_Keycode k) { hold_control(true), press_key(k), hold_control(false); };
	bool box_marked = false, button_marked = true;
	std::vector<std::string> texts;
	struct step_struct {
		std::function<bool()> ready;
		std::function<void()> act;
	};
	const step_struct steps[] = {
		{[] { return comparison_shown(); }, [] { press_key(SDLK_TAB), press_key(SDLK_TAB); }}, // Change Destination, the box
		{[] { return true; }, [&] {
			 box_marked = marked(285, 77), button_marked = marked(73, 77);
			 type_text(box.root + "abc/def");
		 }},
		{[] { return true; }, [&] { with_control(SDLK_BACKSPACE), press_key(SDLK_LEFT), type_text("X"); }},
		{[] { return true; }, [&] { press_key(SDLK_END), type_text("Zz"); }},
		{[] { return true; }, [&] { with_control(SDLK_a), type_text(box.root + "new dir"); }},
		{[] { return true; }, [&] { press_key(SDLK_HOME), press_key(SDLK_DELETE), type_text("/"), press_key(SDLK_END), press_key(SDLK_BACKSPACE); }},
		{[] { return true; }, [&] { press_key(SDLK_RIGHT), type_text("r/"), press_key(SDLK_RETURN); }},
		{[] { compared_at = 0; return true; }, [] {}},
		{[] { return comparison_shown(); }, [] { press_at(quit_x, quit_y); }},
	};
	size_t next = 0;
	int last_step = 0;
	script = [&] {
		if (next == std::size(steps) || frames <= last_step + 2 || !steps[next].ready()) return;
		steps[next++].act();
		last_step = frames;
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(next, std::size(steps));
	EXPECT_TRUE(box_marked);
	EXPECT_FALSE(button_marked) << "two marks at once";
	EXPECT_EQ(install_state.dest_dir_path, box.root + "new dir/");
}

// After an installation, a new destination picked with the folder picker (a stand-in zenity) is compared
// afresh and its status is its own, not the finished installation's.
TEST_F(installer_run, a_new_destination_after_an_installation_has_its_own_status)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	box.write("bin/zenity", "#!/bin/sh\necho " + shell_quote(box.path("other")) + "\n");
	ASSERT_EQ(chmod(box.path("bin/zenity").c_str(), 0755), 0);
	setenv("PATH", (box.path("bin") + ":" + saved_path).c_str(), 1);
	int stage = 0, last_press = 0;
	std::string status_after;
	script = [&] {
		if (frames <= last_press + 3) return;
		last_press = frames;
		if (window_state.top_win_now == 1) return press_at(accept_x, accept_y);
		if (window_state.top_win_now == 995) return press_key(SDLK_RETURN);
		release_mouse();
		if (stage == 0 && install_state.step() == install_step::ready && comparison_shown()) return ++stage, press_at(install_x, install_y);
		if (stage == 1 && install_state.step() == install_step::finished && screen_state.informed) {
			EXPECT_EQ(screen_state.shown_status, "Installation Complete!");
			compared_at = 0;
			return ++stage, press_at(200, 89); // the destination box
		}
		if (stage == 2 && comparison_shown()) {
			status_after = screen_state.shown_status;
			return ++stage, press_at(quit_x, quit_y);
		}
	};
	ASSERT_EQ(run_installer("--media=" + box.path("disc") + " " + dest), 0);
	EXPECT_EQ(install_state.dest_dir_path, box.path("other/Velmora 9.00/"));
	EXPECT_EQ(status_after, "Not Installed in the selected directory!");
}

// The interface scaled to windows of other sizes: its shape kept, the margins showing the background,
// and a press on Quit, placed by the scaled layout, still reaching the button.
void installer_run::fits_the_window(int w, int h, const std::string& screen)
{
	bool quit = false;
	script = [&] {
		if (window_state.top_win_now != 0 || !comparison_shown() || quit) return;
		EXPECT_EQ(window_state.pix_dx, w);
		EXPECT_EQ(window_state.pix_dy, h);
		EXPECT_FLOAT_EQ(window_state.fit_scale, std::min(w / 1024.0f, h / 768.0f));
		EXPECT_NEAR(window_state.fit_x * 2 + 1024 * window_state.fit_scale, w, 1);
		EXPECT_NEAR(window_state.fit_y * 2 + 768 * window_state.fit_scale, h, 1);
		if (window_state.fit_x >= 1) { // the margin left of the interface has the background colour
			std::vector<unsigned char> margin = gl_read_pixels(0, h / 2, 1, 1);
			float rgb[3];
			colour_table.resolve(34, rgb);
			EXPECT_NEAR(margin[0], rgb[0] * 255, 1);
			EXPECT_NEAR(margin[2], rgb[2] * 255, 1);
		}
		// Between the baselines of two message lines a row of pixels stays clear of their letters.
		for (int i = 0; i < 2; ++i) {
			const float k = OGL_pixels_per_unit();
			const int upper = int(window_state.fit_y + std::lround((63 - 14 * i) * k)), lower = int(window_state.fit_y + std::lround((49 - 14 * i) * k));
			const int x0 = int(window_state.fit_x + 140 * k), w = int(700 * k);
			const std::vector<unsigned char> p = gl_read_pixels(x0, lower + 1, w, upper - lower - 1);
			bool clear_row = false;
			for (int y = 0; y < upper - lower - 1 && !clear_row; ++y) {
				bool ink = false;
				for (int x = 0; x < w; ++x) ink = ink || p[(size_t(y) * w + x) * 4] < 150;
				clear_row = !ink;
			}
			EXPECT_TRUE(clear_row) << "message lines " << i + 1 << " and " << i + 2 << " touch";
		}
		keep_screen(screen.c_str());
		press_at(quit_x, quit_y);
		quit = true;
	};
	ASSERT_EQ(run_installer("--window=" + std::to_string(w) + "x" + std::to_string(h) + " --media=" + box.path("disc") + " " + dest), 0);
	EXPECT_TRUE(quit);
	EXPECT_LT(frames, compared_at + 10) << "the press missed Quit";
}

TEST_F(installer_run, the_interface_fits_a_small_window)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	fits_the_window(800, 600, "window_800x600");
}

TEST_F(installer_run, the_interface_fits_a_large_window_with_margins)
{
	write_release(840, "a.txt", "old");
	write_release(900, "a.txt", "new");
	ASSERT_EQ(author_disc(), 0);
	fits_the_window(2560, 1440, "window_2560x1440");
}

TEST(screen_figures, percentage_space_and_progress_bar)
{
	struct percent_case {
		float rat;
		const char* text;
	} percents[] = {{0, " 0.0"}, {0.0534f, " 5.3"}, {0.9996f, "100.0"}, {0.12349f, "12.3"}, {1, "100.0"}, {0.99949f, "99.9"}};
	for (const percent_case& c : percents) EXPECT_EQ(percent_text(c.rat), c.text) << c.rat;

	EXPECT_EQ(disk_space_sufficient(100, 99), 1);
	EXPECT_EQ(disk_space_sufficient(100, 100), 0);
	EXPECT_EQ(disk_space_sufficient(99, 100), 0);

	float centre, width;
	EXPECT_FALSE(progress_fill(0.02f, centre, width));
	for (float rat = 0.021f; rat <= 1.0f; rat += 0.0137f) {
		ASSERT_TRUE(progress_fill(rat, centre, width));
		EXPECT_EQ(std::fmod(width, 4.0f), 0.0f) << rat;
		EXPECT_EQ(std::fmod(centre, 2.0f), 0.0f) << rat;
		EXPECT_NEAR(centre - width / 2, screen_state.base_x1, 4) << rat;
	}
	EXPECT_EQ(remaining_time_text(1200, 300, 60), "3 minutes");
	EXPECT_EQ(remaining_time_text(1200, 1190, 595), "5 seconds");
	EXPECT_EQ(remaining_time_text(100000, 10, 100), "277 hours");
}

} // namespace
