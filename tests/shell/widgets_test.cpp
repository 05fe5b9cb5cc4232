// Bars, frames, the small widgets, labels and the focus hooks.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/alert_source.h"
#include "runtime/alert.h"
#include "shell/widgets.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"
#include "shell_gl.h"
#include "textures/colour_table.h"

namespace {

// One recorded quad: its corners and texel rectangle (texture coordinates times `tex_size`).
struct quad_struct {
	// Corners x0,y0 come from a quad's first vertex and x1,y1 from its third; s and t are in
	// texels.
	float x0, y0, x1, y1, s0, t0, s1, t1;
};

// Groups the vertex stream four at a time, taking vertices 0 and 2 as opposite corners; a trailing
// group of fewer than four vertices is dropped by the i + 3 < size test. tex_size is 512 unless a
// caller passes another value, as 1024 for frame style 20.
std::vector<quad_struct> quads(const std::vector<OGL_vertex_struct>& v, float tex_size = 512)
{
	std::vector<quad_struct> out;
	for (size_t i = 0; i + 3 < v.size(); i += 4)
		out.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, v[i].s * tex_size, v[i].t * tex_size,
		               v[i + 2].s * tex_size, v[i + 2].t * tex_size});
	return out;
}

// Text lines of recorded glyphs (top line first): their glyph counts.
std::vector<int> line_lengths(const std::vector<quad_struct>& q)
{
	// Keyed by bottom edge in descending order, so the highest line comes first; every quad
	// counts, so a bar drawn with text shows up as one more "line".
	std::map<float, int, std::greater<float>> lines;
	for (const quad_struct& g : q) ++lines[g.y0];
	std::vector<int> out;
	for (auto& l : lines) out.push_back(l.second);
	return out;
}

// Tolerance for texel comparisons, which go through float texture coordinates.
const float eps = 1e-3f;

} // namespace

// click_at puts the mouse at (x, y) and sets the click flag, so the next widget call sees a click
// there.
class widgets_test : public shell_gl_test {
protected:
	void click_at(float x, float y)
	{
		window_state.mx = x;
		window_state.my = y;
		window_state.mouse_clicked = 1;
	}
};

TEST_F(widgets_test, bar_of_style_4_and_width_200)
{
	record();
	BTN_frame1(4, 300, 50, 200, 0);
	const std::vector<quad_struct> q = quads(recorded());
	// Width 200 centred on 300 spans 200..400: a 10-unit cap, 22 pieces of 8 (176 units) ending at
	// 386, a piece of 4 ending at 390, then the right cap, 10 + 176 + 4 + 10 = 200.
	ASSERT_EQ(q.size(), 25u); // cap, 22 full pieces, one of 4, cap
	EXPECT_EQ(q[0].x0, 200);
	EXPECT_EQ(q[0].x1, 210);
	EXPECT_NEAR(q[0].s0, 112, eps);
	EXPECT_NEAR(q[0].s1, 122, eps);
	for (int i = 1; i <= 22; ++i) {
		EXPECT_EQ(q[i].x0, 210 + 8 * (i - 1));
		EXPECT_EQ(q[i].x1 - q[i].x0, 8);
		EXPECT_NEAR(q[i].s0, 122, eps);
		EXPECT_NEAR(q[i].s1, 130, eps);
	}
	EXPECT_EQ(q[23].x0, 386);
	EXPECT_EQ(q[23].x1, 390);
	// The 4-unit piece shows only 4 texels of the 8-texel tile, from 122 to 126.
	EXPECT_NEAR(q[23].s1, 126, eps);
	EXPECT_EQ(q[24].x0, 390);
	EXPECT_EQ(q[24].x1, 400);
	EXPECT_NEAR(q[24].s0, 130, eps);
	EXPECT_NEAR(q[24].s1, 140, eps);
	for (const quad_struct& p : q) {
		// The bar is 16 tall with its bottom 8 below y = 50.
		EXPECT_EQ(p.y0, 42);
		EXPECT_EQ(p.y1, 58);
		EXPECT_NEAR(p.t0, 161, eps);
		EXPECT_NEAR(p.t1, 177, eps);
	}
}

TEST_F(widgets_test, bar_widths_and_offsets)
{
	struct bar_case {
		int style;
		float width;
		size_t quads;
		float left, right, bottom;
	};
	// Checked by hand: 196 = 10 + 22 * 8 + 10, so the 23rd middle piece still exists with width 0
	// and the left edge is 300 - 98 = 202. Width 101 is drawn as 102: 102 - 20 = 82 = 10 * 8 + 2,
	// giving cap, 10 full pieces, a piece of 2 and cap, 13 quads. Width 12 puts the caps at
	// 294..306 over each other.
	const bar_case cases[] = {
		{4, 196, 25, 202, 398, 42},  // exact fit: the last middle piece has width 0
		{4, 12, 2, 294, 306, 42},    // narrower than the two caps: they overlap
		{4, 16, 3, 292, 308, 42},    // caps nearly meet: the middle piece shrinks to nothing
		{4, 101, 13, 249, 351, 42},  // an odd width becomes the next even one
		{1, 100, 4, 250, 350, 34},   // heading bars sit 3 lower
		{9, 100, 5, 248, 352, 37},   // with shadow margins
	};
	for (const bar_case& c : cases) {
		record();
		BTN_frame1(c.style, 300, 50, c.width, 0);
		const std::vector<quad_struct> q = quads(recorded());
		ASSERT_EQ(q.size(), c.quads) << c.style << " " << c.width;
		EXPECT_EQ(q.front().x0, c.left) << c.style << " " << c.width;
		EXPECT_EQ(q.back().x1, c.right) << c.style << " " << c.width;
		EXPECT_EQ(q.front().y0, c.bottom) << c.style << " " << c.width;
		// Even where the caps overlap, no piece may have a negative width.
		for (const quad_struct& p : q) EXPECT_GE(p.x1, p.x0) << c.style << " " << c.width;
	}
	record();
	BTN_frame1(4, 300, 50, 196, 0);
	const quad_struct last_piece = quads(recorded())[23];
	EXPECT_EQ(last_piece.x1, last_piece.x0);
}

TEST_F(widgets_test, frame_of_style_12_at_100_100_300_by_200)
{
	record();
	BTN_frame2(12, 100, 100, 300, 200, "");
	const std::vector<quad_struct> q = quads(recorded());
	// Columns: a 35-unit corner from 9 left of x, eight 30-unit tiles up to 366, one piece cut to
	// 8, and a 35-unit right corner, 91..409 = 300 + 2 * 9. Rows go bottom first: 30, four of 40,
	// one cut to 38, and 30, from 14 below y to 4 above y + h.
	const float col_edges[] = {91, 126, 156, 186, 216, 246, 276, 306, 336, 366, 374, 409};
	const float row_edges[] = {86, 116, 156, 196, 236, 274, 304};
	// Quads come row by row, 11 per row, so q[r * 11 + c] is row r, column c.
	ASSERT_EQ(q.size(), 11u * 6u);
	for (int r = 0; r < 6; ++r)
		for (int c = 0; c < 11; ++c) {
			const quad_struct& p = q[r * 11 + c];
			EXPECT_EQ(p.x0, col_edges[c]) << r << "," << c;
			EXPECT_EQ(p.x1, col_edges[c + 1]) << r << "," << c;
			EXPECT_EQ(p.y0, row_edges[r]) << r << "," << c;
			EXPECT_EQ(p.y1, row_edges[r + 1]) << r << "," << c;
		}
	// Texels: corners fixed, the cut middle pieces show as much of the tile as they are long.
	EXPECT_NEAR(q[0].s0, 102, eps);
	EXPECT_NEAR(q[0].s1, 137, eps);
	EXPECT_NEAR(q[0].t0, 358, eps);
	EXPECT_NEAR(q[0].t1, 388, eps);
	EXPECT_NEAR(q[9].s0, 137, eps);
	EXPECT_NEAR(q[9].s1, 145, eps);
	EXPECT_NEAR(q[10].s0, 167, eps);
	EXPECT_NEAR(q[10].s1, 202, eps);
	EXPECT_NEAR(q[4 * 11].t0, 388, eps);
	EXPECT_NEAR(q[4 * 11].t1, 426, eps);
	EXPECT_NEAR(q[5 * 11].t0, 428, eps);
	EXPECT_NEAR(q[5 * 11].t1, 458, eps);
}

TEST_F(widgets_test, frame_titles)
{
	struct title_case {
		int style;
		float left, baseline;
	};
	// "Title" is 22 units wide, centred but in style 20; its baseline a unit below its text line less 2.
	const title_case cases[] = {{12, 239, 283}, {11, 239, 286}, {20, 110, 283}};
	for (const title_case& c : cases) {
		record();
		BTN_frame2(c.style, 100, 100, 300, 200, "Title");
		const std::vector<letter_struct> l = recorded_letters(recorded());
		ASSERT_EQ(l.size(), 5u);
		EXPECT_EQ(l[0].pen, c.left) << c.style;
		// The tolerance allows for the font's own spacing around the 22 units.
		EXPECT_NEAR(l[4].pen + l[4].advance - l[0].pen, 22, 2.2) << c.style; // as the font spaces it
		EXPECT_EQ(l[0].baseline, c.baseline) << c.style;
	}
	record();
	BTN_frame2(20, 0, 0, 41, 41, "");
	// Style 20 uses a 1024-texel texture, hence the larger tex_size.
	EXPECT_NEAR(quads(recorded(), 1024)[0].s0, 774, eps);
}

TEST_F(widgets_test, closable_panels_get_close_boxes)
{
	open_window(1);
	record();
	BTN_fillwin(1, 21);
	std::vector<quad_struct> q = quads(recorded());
	ASSERT_GE(q.size(), 2u);
	const quad_struct& right = q.back();
	// The close box is the last quad drawn, 18 wide, centred 16 in from the right edge and 10
	// below the top of the 500 x 300 window.
	EXPECT_EQ(right.x0, window_state.win_x + 500 - 16 - 9);
	EXPECT_EQ(right.y0, window_state.win_y + 300 - 10 - 9);
	EXPECT_NEAR(right.s0, 120, eps);
	EXPECT_NEAR(right.t0, 178, eps);

	open_window(995);
	record();
	BTN_fillwin(1, 21);
	q = quads(recorded());
	// Window 995 gets no close box: no quad may use the close-box texel corner.
	for (const quad_struct& p : q) EXPECT_FALSE(std::abs(p.s0 - 120) < eps && std::abs(p.t0 - 178) < eps);
}

TEST_F(widgets_test, close_boxes_report_a_click_inside_either)
{
	open_window(1);
	// Hits are inclusive at exactly 9 units from a box's centre on both axes and miss at 9.5; the
	// boxes sit 16 in from the left and from the right side, 10 below the top.
	EXPECT_EQ(BTN_zap_boxes(0), 0);
	click_at(16 + 9, 300 - 10 - 9);
	EXPECT_EQ(BTN_zap_boxes(0), 1);
	click_at(500 - 16, 300 - 10);
	EXPECT_EQ(BTN_zap_boxes(0), 1);
	click_at(16 + 9.5f, 300 - 10);
	EXPECT_EQ(BTN_zap_boxes(0), 0);
	record();
	BTN_zap_boxes(1);
	// With 1 the boxes are drawn as well, using texel row 197.
	EXPECT_NEAR(quads(recorded())[0].t0, 197, eps);
}

TEST_F(widgets_test, window_background_and_sub_window_defaults)
{
	open_window(995); // 420 x 250
	record();
	BTN_fillwin(0, 1);
	std::vector<quad_struct> q = quads(recorded());
	// Frame 12 over the window, then the heading bar across it at win_dy - 50 (3 lower for style 1).
	EXPECT_EQ(q.front().x0, window_state.win_x - 9);
	EXPECT_EQ(q.back().x1, window_state.win_x + 420);
	// -3 - 13 is the same 16 below the bar's line that a style-1 bar at y = 50 shows with its
	// bottom at 34.
	EXPECT_EQ(q.back().y0, window_state.win_y + 250 - 50 - 3 - 13);

	float x2 = 0, y2 = 0;
	record();
	// The -1 arguments take defaults: 10 in from each side horizontally; x2 and y2 receive 420 and
	// 227.
	BTN_subwin(5, 13, -1, 35, -1, -1, "", &x2, &y2);
	q = quads(recorded());
	EXPECT_EQ(q.front().x0, window_state.win_x + 10 - 9);
	EXPECT_EQ(q.front().y0, window_state.win_y + 35 - 14);
	EXPECT_EQ(q.back().x1, window_state.win_x + 410 + 9);
	EXPECT_EQ(q.back().y1, window_state.win_y + 250 - 28 - 5 + 4);
	EXPECT_EQ(x2, 420);
	EXPECT_EQ(y2, 250 - 28 - 5 + 10);
}

TEST_F(widgets_test, push_button_width_and_click)
{
	record();
	EXPECT_EQ(BTN_action(300, 100, 0, 0, 1, "Go|Stay{help}", "-"), 0);
	std::vector<quad_struct> q = quads(recorded());
	// As wide as the whole label, 75 units with the braces, plus 21: the even width 96.
	EXPECT_EQ(q.front().x0, 252);
	EXPECT_EQ(line_lengths(q).size(), 2u); // the bar and one line of text ("Go")

	// The hit zone's right edge is inclusive at 48 and misses at 48.5; while window_state.menu_up
	// is set, even a click at the centre is ignored.
	click_at(300 + 48, 100 + 10);
	EXPECT_EQ(BTN_action(300, 100, 0, 0, 1, "Go|Stay{help}", "-"), 1);
	click_at(300 + 48.5f, 100);
	EXPECT_EQ(BTN_action(300, 100, 0, 0, 1, "Go|Stay{help}", "-"), 0);
	click_at(300, 100);
	window_state.menu_up = 3;
	EXPECT_EQ(BTN_action(300, 100, 0, 0, 1, "Go|Stay{help}", "-"), 0);
}

TEST_F(widgets_test, push_button_shows_the_press_at_once)
{
	click_at(300, 100);
	record();
	EXPECT_EQ(BTN_action(300, 100, 80, 0, 1, "Install", "-"), 1);
	const std::vector<quad_struct> q = quads(recorded());
	int pressed_strips = 0;
	// Strips of the pressed look use texel row 459.
	for (const quad_struct& p : q) pressed_strips += std::abs(p.t0 - 459) < eps;
	EXPECT_GT(pressed_strips, 0);

	record();
	// With the fifth argument 0 the click is still reported, but no quad uses the pressed row.
	EXPECT_EQ(BTN_action(300, 100, 80, 0, 0, "Install", "-"), 1);
	for (const quad_struct& p : quads(recorded())) EXPECT_GT(std::abs(p.t0 - 459), eps);
}

TEST_F(widgets_test, side_labels)
{
	record();
	BTN_action(300, 100, 80, 0, 0, "OK", "");
	const size_t plain = recorded().size();
	record();
	BTN_action(300, 100, 80, 0, 0, "OK", "-");
	// "-" draws no side label, just like an empty one.
	EXPECT_EQ(recorded().size(), plain);
	record();
	BTN_action(300, 100, 80, 0, 0, "OK", "Note");
	const std::vector<OGL_vertex_struct> v = recorded();
	// Four letters of "Note" add 16 vertices, four per glyph quad.
	ASSERT_EQ(v.size(), plain + 16);
	const std::vector<letter_struct> note = recorded_letters(v);
	EXPECT_NEAR(note[2].pen, 350, 1.5);
	EXPECT_EQ(note[2].baseline, 106);
}

TEST_F(widgets_test, check_box_hit_zone)
{
	struct hit_case {
		float dx, dy;
		int toggles;
	};
	// The hit zone runs from x - 8 to x + 8 and from y - 4 to y + 12, all inclusive; 0.1 beyond
	// any edge misses.
	const hit_case cases[] = {{8, 12, 1}, {-8, -4, 1}, {0, 0, 1}, {8.1f, 0, 0}, {0, 12.1f, 0}, {0, -4.1f, 0}};
	for (const hit_case& c : cases) {
		int var = 0;
		click_at(200 + c.dx, 300 + c.dy);
		EXPECT_EQ(BTN_bool(200, 300, &var, "Label", 0), c.toggles) << c.dx << "," << c.dy;
		EXPECT_EQ(var, c.toggles);
	}
	// A checked box unchecks: the variable flips, and the call returns 1 for a toggle.
	int var = 1;
	click_at(200, 300);
	EXPECT_EQ(BTN_bool(200, 300, &var, "Label", 0), 1);
	EXPECT_EQ(var, 0);
}

TEST_F(widgets_test, check_box_help_and_pictures)
{
	int var = 1;
	window_state.mx = 200;
	window_state.my = 300;
	// Hovering without a click sets the help text to everything after '{', closing brace included.
	alert_texts.help_message.clear();
	record();
	EXPECT_EQ(BTN_bool(200, 300, &var, "Left|Right{Shown after a second}", 0), 0);
	EXPECT_EQ(alert_texts.help_message, "Shown after a second}");
	const std::vector<OGL_vertex_struct> v = recorded();
	const std::vector<quad_struct> q = quads(v);
	ASSERT_GE(q.size(), 2u);
	// The box picture is the first quad, at x - 9, y - 6; the second quad uses texel row 197.
	EXPECT_EQ(q[0].x0, 191);
	EXPECT_EQ(q[0].y0, 294);
	EXPECT_NEAR(q[0].s0, 139, eps);
	EXPECT_NEAR(q[0].t0, 178, eps);
	EXPECT_NEAR(q[1].t0, 197, eps);
	// "Left" ends at x - 12; "Right" starts at x + 12.
	const std::vector<letter_struct> l = recorded_letters(v);
	// Nine letters: "Left" then "Right".
	ASSERT_EQ(l.size(), 9u);
	EXPECT_NEAR(l[3].pen + l[3].advance, 188, 1.5);
	EXPECT_NEAR(l[4].pen, 212, 1.5);
}

TEST_F(widgets_test, list_selection)
{
	int sel = 2;
	click_at(100, 100);
	// A click sets `sel` to the entry's value and returns 1; a click on the entry already selected
	// returns 1 again and leaves `sel` at 5.
	EXPECT_EQ(BTN_is_int(100, 100, &sel, 5, "Five"), 1);
	EXPECT_EQ(sel, 5);
	EXPECT_EQ(BTN_is_int(100, 100, &sel, 5, "Five"), 1);
	EXPECT_EQ(sel, 5) << "clicking the selected entry keeps it";
	window_state.mouse_clicked = 0;
	record();
	BTN_is_int(100, 100, &sel, 5, "");
	const std::vector<quad_struct> q = quads(recorded());
	// Without a label only the two quads of the selected entry's picture are drawn.
	ASSERT_EQ(q.size(), 2u);
	EXPECT_NEAR(q[0].s0, 83, eps);
	EXPECT_NEAR(q[1].t0, 142, eps);
}

TEST(BTN_expand_label, parts)
{
	struct label_case {
		const char *in, *l1, *l2, *help;
	};
	// The split is at the last '|' and the last '{': "a|b|c" gives "a|b" and "c". Only '{' is
	// searched for, so a closing '}' stays in the help text, and "x{" gives empty help.
	const label_case cases[] = {
		{"Plain", "Plain", "", ""},
		{"Left|Right", "Left", "Right", ""},
		{"Left|Right{Help}", "Left", "Right", "Help}"},
		{"Only{Help", "Only", "", "Help"},
		{"a|b|c", "a|b", "c", ""},
		{"a{b{c", "a{b", "", "c"},
		{"", "", "", ""},
		{"x{", "x", "", ""},
	};
	for (const label_case& c : cases) {
		std::string l1, l2, help;
		BTN_expand_label(c.in, &l1, &l2, &help);
		EXPECT_EQ(l1, c.l1) << c.in;
		EXPECT_EQ(l2, c.l2) << c.in;
		EXPECT_EQ(help, c.help) << c.in;
	}
}

TEST_F(widgets_test, labels_split_near_their_middle)
{
	struct split_case {
		const char* label;
		int side;
		std::vector<int> lines;
	};
	// Separators are spaces and '/', and the one nearest the middle wins. "Install to folder" has
	// 17 letters with spaces at 7 and 10, both 1.5 from 8.5, so 7 wins, giving lines of 7 and 9
	// with the space not drawn. "aaaaa bbb cccc" has 14 letters with spaces at 5 and 9, both 2
	// from 7, giving 5 and 8.
	const split_case cases[] = {
		{"Install to folder", 0, {7, 9}},
		{"aaaaa bbb cccc", 2, {5, 8}},     // a tie: the first separator wins
		{"Install to folder", 1, {17}},    // centred labels stay whole
		{"-Keep this one whole", 0, {19}}, // a leading '-' keeps it whole and is not drawn
		{" abcdefghijkl", 0, {13}},        // only a separator at position 0
		{"abcdefghijkl/", 2, {13}},        // only a separator at the end
		{"Twelve chars", 0, {12}},         // 12 characters are not split
	};
	for (const split_case& c : cases) {
		record();
		BTN_util_draw_label(400, 200, c.side, c.label, 0);
		EXPECT_EQ(line_lengths(quads(recorded())), c.lines) << c.label;
	}
	record();
	BTN_util_draw_label(400, 200, 0, "Install to folder", 0);
	const std::vector<letter_struct> l = recorded_letters(recorded());
	// Two lines sit 5 above and 5 below y, less 1; side 0 labels end at x.
	EXPECT_EQ(l[0].baseline, 200 + 5 - 1);
	EXPECT_NEAR(l[6].pen + l[6].advance, 400, 1.5); // "Install" ends at x
	EXPECT_EQ(l[7].baseline, 200 - 5 - 1);
	record();
	BTN_util_draw_label(400, 200, 0, "", 0);
	EXPECT_TRUE(recorded().empty());
}

TEST_F(widgets_test, red_labels_pulse)
{
	// With a pulse value set, a red label (last argument 1) draws in the table's colour at index
	// 81, read back as the current GL colour.
	colour_table.set_pulse_colors(0.3f);
	BTN_util_draw_label(100, 100, 1, "Hot", 1);
	GLfloat c[4];
	glGetFloatv(GL_CURRENT_COLOR, c);
	EXPECT_FLOAT_EQ(c[0], colour_table.col_rgb[81][0]);
	EXPECT_FLOAT_EQ(c[1], colour_table.col_rgb[81][1]);
}

TEST_F(widgets_test, keys_reach_only_a_focused_widget_of_the_open_window)
{
	int ch = 0, vk = 0, fl = 0;
	BTN_begin_focus_ring();
	// An empty ring takes no key.
	EXPECT_EQ(BTN_dispatch_to_focus('a', 0x41, 8), 0);
	// The entry with id 7 takes only key 0x41; a key it takes writes the character, key and flags
	// through its pointers and returns 1.
	focus_state.ring.push_back({7, &ch, &vk, &fl, {0x41}});
	focus_state.id = 7;
	focus_state.window = 0;
	EXPECT_EQ(BTN_dispatch_to_focus('b', 0x42, 8), 0) << "a key it does not take";
	EXPECT_EQ(BTN_dispatch_to_focus('a', 0x41, 9), 1);
	EXPECT_EQ(ch, 'a');
	EXPECT_EQ(vk, 0x41);
	EXPECT_EQ(fl, 9);
	open_window(995);
	focus_state.id = 7;
	focus_state.window = 995;
	// Focus on window 995 is not enough: no key is dispatched while that window is open.
	EXPECT_EQ(BTN_dispatch_to_focus('a', 0x41, 8), 0) << "never while an alert is up";
	// Unfocusing and beginning a new ring leaves it empty with no focused id.
	BTN_unfocus_any();
	BTN_begin_focus_ring();
	EXPECT_TRUE(focus_state.ring.empty());
	EXPECT_EQ(focus_state.id, 0);
}

TEST_F(widgets_test, unknown_styles_are_fatal)
{
	for (int style : {-1, 6, 11}) {
		// The source place comes from alert_source_of, so the check follows edits to the widget
		// source without fixed line numbers.
		const std::string log = fatal_alert_log([=] { BTN_frame1(style, 0, 0, 100, 0); });
		EXPECT_NE(log.find("Bad BTN_frame1 call!\n"), std::string::npos) << style;
		EXPECT_NE(log.find(alert_source_of("src/shell/widgets.cpp", "Bad BTN_frame1 call!")), std::string::npos) << style;
	}
	for (int style : {10, 21}) {
		const std::string log = fatal_alert_log([=] { BTN_frame2(style, 0, 0, 100, 100, ""); });
		EXPECT_NE(log.find("Bad BTN_frame2 call!\n"), std::string::npos) << style;
		EXPECT_NE(log.find(alert_source_of("src/shell/widgets.cpp", "Bad BTN_frame2 call!")), std::string::npos) << style;
	}
}

TEST_F(widgets_test, repeated_pieces_join_without_seams)
{
	// Pixels of a run that differ from its first one.
	const auto same_run = [](int x0, int y0, int dx, int dy, int n) {
		// Reads a run of n pixels along x or along y, 4 bytes each; only the RGB bytes are
		// compared with the first pixel.
		const std::vector<unsigned char> p = gl_read_pixels(x0, y0, dx ? n : 1, dy ? n : 1);
		int differing = 0;
		for (int i = 1; i < n; ++i)
			for (int c = 0; c < 3; ++c) differing += p[i * 4 + c] != p[c];
		return differing;
	};
	BTN_frame2(12, 100, 100, 300, 200, "");
	// 130..370 stays within the frame's middle columns and 120..270 within its middle rows, so any
	// difference would be a seam between tiles.
	EXPECT_EQ(same_run(130, 200, 1, 0, 240), 0) << "across the middle columns";
	EXPECT_EQ(same_run(250, 120, 0, 1, 150), 0) << "up the middle rows";
	EXPECT_EQ(pixel(50, 50).r, 0) << "outside the frame";
	BTN_frame1(4, 300, 450, 200, 0);
	// 212..388 stays between the bar's caps at 200..210 and 390..400.
	EXPECT_EQ(same_run(212, 450, 1, 0, 176), 0) << "along the bar";
	EXPECT_NE(pixel(300, 450).r, 0);
}
