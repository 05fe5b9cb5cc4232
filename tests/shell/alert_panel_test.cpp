// The drawn alert panel: its lines, the location line of fatal alerts and its OK button.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "runtime/alert.h"
#include "shell/alert_panel.h"
#include "shell/main_loop.h"
#include "shell_gl.h"

namespace {

// The baselines of the text lines drawn, top line first, relative to the window.
std::vector<float> text_rows(const std::vector<OGL_vertex_struct>& v)
{
	std::map<float, int, std::greater<float>> rows;
	for (const letter_struct& l : recorded_letters(v)) ++rows[l.baseline - window_state.win_y];
	std::vector<float> out;
	for (auto& r : rows) out.push_back(r.first);
	return out;
}

} // namespace

class alert_panel_test : public shell_gl_test {
protected:
	void SetUp() override
	{
		shell_gl_test::SetUp();
		alert_texts.text[602] = "OK";
		window_state.return_hit = 0;
		open_window(995);
	}
};

TEST_F(alert_panel_test, lines_and_location)
{
	record();
	EXPECT_FALSE(shell_alert_panel("One", "Two", "Three", "Four", t_alert, "(unit line 7)"));
	// Lines at 205, 165, 125, 85; the button label at 18 - 3; each baseline a unit below its line's text
	// position less 2.
	EXPECT_EQ(text_rows(recorded()), (std::vector<float>{204, 164, 124, 84, 14}));
	record();
	EXPECT_FALSE(shell_alert_panel("One", "", "", "", t_exit, "(unit line 7)"));
	EXPECT_EQ(text_rows(recorded()), (std::vector<float>{204, 44, 14}));
}

TEST_F(alert_panel_test, long_lines_wrap_inside_the_panel)
{
	record();
	shell_alert_panel("This line is far too long to be shown on one line of a panel only four hundred and twenty wide",
	                   "", "", "", t_alert, "");
	const std::vector<OGL_vertex_struct> v = recorded();
	EXPECT_EQ(text_rows(v), (std::vector<float>{204, 190, 14}));
	for (const letter_struct& l : recorded_letters(v)) {
		EXPECT_GE(l.pen - window_state.win_x, 0);
		EXPECT_LE(l.pen + l.advance - window_state.win_x, 420);
	}
}

TEST_F(alert_panel_test, ok_enter_or_escape_confirms)
{
	window_state.mx = 210;
	window_state.my = 18;
	window_state.mouse_clicked = 1;
	EXPECT_TRUE(shell_alert_panel("Note", "", "", "", t_alert, ""));
	window_state.mx = 100;
	EXPECT_FALSE(shell_alert_panel("Note", "", "", "", t_alert, ""));
	window_state.mouse_clicked = 0;
	window_state.return_hit = 1;
	EXPECT_TRUE(shell_alert_panel("Note", "", "", "", t_alert, ""));
	window_state.return_hit = 0;
	window_state.escape_hit = 1;
	EXPECT_TRUE(shell_alert_panel("Note", "", "", "", t_alert, ""));
	window_state.escape_hit = 0;
}
