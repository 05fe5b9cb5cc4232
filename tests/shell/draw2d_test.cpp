// Colours, the GL state cache, the primitives and the text of the 2D drawing layer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "support/alert_source.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"
#include "textures/builtin_images.h"
#include "shell_gl.h"
#include "textures/colour_table.h"

namespace {

// The glyph quads of recorded text, one per drawn character, in drawing order.
struct glyph_struct {
	float x0, y0, x1, y1, s0, t0, s1;
};

std::vector<glyph_struct> glyphs(const std::vector<OGL_vertex_struct>& v)
{
	std::vector<glyph_struct> out;
	for (size_t i = 0; i + 3 < v.size(); i += 4)
		if (v[i].glyph) out.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 2].y, v[i].s, v[i].t, v[i + 2].s});
	return out;
}

// Number of glyphs on each text line, top line first.
std::vector<int> glyphs_per_line(const std::vector<glyph_struct>& g)
{
	std::map<float, int, std::greater<float>> lines;
	for (const glyph_struct& q : g) ++lines[q.y0];
	std::vector<int> out;
	for (auto& l : lines) out.push_back(l.second);
	return out;
}

} // namespace

TEST(colour_table, default_table_and_gamma)
{
	const colour_table_class c;
	EXPECT_EQ(c.win_gamma[0], 0);
	EXPECT_EQ(c.win_gamma[1], 3);
	EXPECT_EQ(c.win_gamma[128], 145); // 255 x (128 / 255)^(1.8 / 2.2), rounded
	EXPECT_EQ(c.win_gamma[255], 255);
	EXPECT_EQ(c.has_gamma, 1);
	EXPECT_FLOAT_EQ(c.col_rgb[1][1], 0.2f);
	EXPECT_FLOAT_EQ(c.col_rgb[72][0], 0.49f);
	EXPECT_FLOAT_EQ(c.col_rgb[102][2], 0.9f);
	for (int unlisted : {11, 23, 30, 48, 73, 86, 104})
		EXPECT_EQ(c.col_rgb[unlisted][0] + c.col_rgb[unlisted][1] + c.col_rgb[unlisted][2], 0) << unlisted;
}

TEST(colour_table, pulse_colours_follow_the_clock)
{
	colour_table_class c;
	const float t = 0.1f, p = 0.7f + 0.3f * std::sin(2.0f);
	c.set_pulse_colors(t);
	EXPECT_FLOAT_EQ(c.pulse_alpha, p);
	EXPECT_FLOAT_EQ(c.col_rgb[79][2], p);
	EXPECT_FLOAT_EQ(c.col_rgb[80][1], 0.5f * p);
	EXPECT_FLOAT_EQ(c.col_rgb[81][1], 0.3f * p);
	EXPECT_FLOAT_EQ(c.col_rgb[82][2], p);
	EXPECT_FLOAT_EQ(c.col_rgb[83][1], 0.8f * p);
	EXPECT_FLOAT_EQ(c.col_rgb[84][2], 0.2f * p);
}

TEST(colour_table, palette_comes_from_the_swatch_pixels)
{
	std::vector<unsigned char> image(512 * 512 * 4, 0);
	const auto put = [&](int col, int row, int r, int g, int b) {
		unsigned char* p = &image[(row * 512 + col) * 4];
		p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
	};
	put(319, 155, 51, 67, 86);
	put(319, 147, 78, 78, 73);
	put(319, 123, 255, 255, 255);
	put(395, 115, 220, 220, 220);
	put(319, 67, 127, 220, 175);
	colour_table_class c;
	c.read_palette(image.data());
	EXPECT_FLOAT_EQ(c.col_rgb[34][2], 86 / 255.0f);
	EXPECT_FLOAT_EQ(c.col_rgb[44][0], 220 / 255.0f);
	EXPECT_FLOAT_EQ(c.col_rgb[47][1], 220 / 255.0f);
	EXPECT_FLOAT_EQ(c.col_rgb[39][0], (78 + 255) / 510.0f);
}

TEST(chr_dx, widths_follow_the_table)
{
	const std::pair<char, float> cases[] = {
		{',', 2}, {' ', 3}, {'I', 3}, {'-', 4}, {'c', 5}, {'7', 6}, {'K', 7},
		{'&', 8}, {'w', 9}, {'M', 10}, {'%', 11}, {'\n', 0}, {'\xFF', 0}, {'\xD1', 0},
	};
	for (auto [ch, w] : cases) EXPECT_EQ(chr_dx(ch), w) << int(static_cast<unsigned char>(ch));
}

// A code point as UTF-8.
std::string utf8(unsigned cp)
{
	std::string s;
	if (cp < 0x80) return s += char(cp), s;
	if (cp < 0x800) return s += char(0xC0 | cp >> 6), s += char(0x80 | (cp & 0x3F)), s;
	if (cp < 0x10000) return s += char(0xE0 | cp >> 12), s += char(0x80 | (cp >> 6 & 0x3F)), s += char(0x80 | (cp & 0x3F)), s;
	s += char(0xF0 | cp >> 18), s += char(0x80 | (cp >> 12 & 0x3F)), s += char(0x80 | (cp >> 6 & 0x3F));
	return s += char(0x80 | (cp & 0x3F)), s;
}

// Names come as UTF-8; what is not well-formed UTF-8 (a Latin-1 name, a cut or overlong sequence, a
// surrogate) gives one replacement per byte that starts nothing, and never swallows the next letter.
TEST(utf8, letters_and_malformed_bytes)
{
	struct decode_case {
		const char* text;
		std::vector<unsigned> letters;
	} cases[] = {
		{"a\xC3\xA9", {'a', 0xE9}},
		{"\xC5\x81\xC3\x9C", {0x141, 0xDC}},
		{"\xE2\x82\xAC\xF0\x9F\x98\x80", {0x20AC, 0x1F600}},
		{"\xE9t\xE9", {0xFFFD, 't', 0xFFFD}},
		{"\x80", {0xFFFD}},
		{"x\xC3", {'x', 0xFFFD}},
		{"\xC0\xAF", {0xFFFD, 0xFFFD}},
		{"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
		{"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
	};
	for (const decode_case& c : cases) {
		const std::string s = c.text;
		std::vector<unsigned> got;
		for (size_t i = 0; i < s.size();) got.push_back(OGL_utf8_next(s, &i));
		EXPECT_EQ(got, c.letters) << c.text;
	}
	const std::pair<std::string, std::string> pops[] = {{"Fl\xC3\xBC", "Fl"}, {"a\xC3", "a"}, {"\xE2\x82\xAC", ""}, {"", ""}};
	for (auto [before, after] : pops) {
		std::string s = before;
		OGL_utf8_pop_back(s);
		EXPECT_EQ(s, after) << before;
	}
}

// Every letter of Latin-1 and Latin Extended-A has a glyph of its own in the letters picture, and room
// for its ink.
TEST(str_dx, every_latin_letter_has_ink)
{
	decode_ins_texes();
	for (unsigned cp = 0xC0; cp <= 0x17F; ++cp) {
		const int s0 = (cp - 0xA0) % 32 * 14, t0 = (cp - 0xA0) / 32 * 15;
		int ink = 0, right = 0;
		for (int t = t0; t < t0 + 15; ++t)
			for (int s = s0; s < s0 + 14; ++s)
				if (t_letters_dat[(size_t(t) * 512 + s) * 4 + 3]) ++ink, right = std::max(right, s - s0);
		EXPECT_GT(ink, 1) << std::hex << cp;
		EXPECT_EQ(str_dx(utf8(cp)), right + 2) << std::hex << cp;
	}
	EXPECT_EQ(str_dx(utf8(0xA0)), chr_dx(' ')); // the no-break space
	EXPECT_EQ(str_dx("\xC3\xA9t\xC3\xA9"), 2 * str_dx(utf8(0xE9)) + chr_dx('t'));
}

TEST(OGL_fit_text, long_paths_keep_their_end_behind_an_ellipsis)
{
	const std::string path = "/home/l\xC3\xA9" "a/Jeux vid\xC3\xA9o/\xC3\x9C" "ber Fl\xC3\xBC" "ge/Velmora 9/";
	EXPECT_EQ(OGL_fit_text(path, str_dx(path)), path);
	for (float dx : {20.0f, 60.0f, 100.0f, 150.0f}) {
		const std::string cut = OGL_fit_text(path, dx);
		ASSERT_EQ(cut.rfind("...", 0), 0u) << dx;
		EXPECT_LE(str_dx(cut), dx);
		const std::string tail = cut.substr(3);
		EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << dx;
		for (size_t i = 0; i < tail.size();) EXPECT_NE(OGL_utf8_next(tail, &i), 0xFFFDu) << "a letter cut in two at " << dx;
	}
	EXPECT_EQ(OGL_fit_text(path, 5), "...");
}

class draw2d_test : public shell_gl_test {};

TEST_F(draw2d_test, alpha_at_or_below_099_is_translucent)
{
	// White over black: a translucent colour shows its alpha, an opaque one full white.
	const std::pair<float, int> cases[] = {{0.5f, 128}, {0.99f, 252}, {0.995f, 255}, {1.0f, 255}};
	for (auto [asked, red] : cases) {
		clear();
		OGL_fillrect(0, asked, 0, 0, 4, 4);
		EXPECT_NEAR(pixel(1, 1).r, red, 1) << asked;
		EXPECT_EQ(pixel(1, 1).r == 255, asked > 0.99f) << asked;
	}
}

TEST_F(draw2d_test, state_changes_only_when_the_cached_value_differs)
{
	OGL_setstate(1, 1, 3, alpha_blend, 9, 11);
	EXPECT_TRUE(glIsEnabled(GL_BLEND));
	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
	EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
	// Changed behind the cache's back: the same request issues nothing.
	glDisable(GL_BLEND);
	OGL_setstate(1, 1, 3, alpha_blend, 9, 11);
	EXPECT_FALSE(glIsEnabled(GL_BLEND));
	// Once forgotten, the state is read again and set.
	OGL_forget_state();
	OGL_setstate(1, 0, 3, alpha_both, 8, 11);
	EXPECT_TRUE(glIsEnabled(GL_BLEND));
	EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
	EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
	OGL_setstate(1, 0, 3, alpha_blend, 9, 11);
	EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(draw2d_test, pix_specs_lay_out_the_surface)
{
	OGL_pix_specs(0);
	EXPECT_EQ(window_state.x2_pix, 1024);
	EXPECT_EQ(window_state.y2_pix, 768);
	EXPECT_EQ(window_state.extra_sx, 0);
	EXPECT_EQ(window_state.extra_ty, 0);
	EXPECT_EQ(window_state.x_ctr, 512);
	EXPECT_EQ(window_state.y_ctr, 384);
	GLint vp[4];
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(vp[2], 1024);
	EXPECT_EQ(vp[3], 768);
}

TEST_F(draw2d_test, primitives_add_the_window_origin)
{
	window_state.win_x = 100;
	window_state.win_y = 50;
	record();
	OGL_line(0, 1, 10, 20, 30, 40);
	OGL_fillrect(0, 1, 1, 2, 3, 4);
	const std::vector<OGL_vertex_struct> v = recorded();
	ASSERT_EQ(v.size(), 6u);
	EXPECT_EQ(v[0].mode, unsigned(GL_LINES));
	EXPECT_EQ(v[0].x, 110.5f);
	EXPECT_EQ(v[0].y, 70.5f);
	EXPECT_EQ(v[1].x, 130.5f);
	EXPECT_EQ(v[1].y, 90.5f);
	const float quad[4][2] = {{101, 52}, {101, 56}, {104, 56}, {104, 52}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(v[2 + i].x, quad[i][0]);
		EXPECT_EQ(v[2 + i].y, quad[i][1]);
	}
}

TEST_F(draw2d_test, lines_land_on_pixel_centres_and_empty_rectangles_draw_nothing)
{
	OGL_line(0, 1, 10, 10, 50, 10);
	OGL_fillrect(0, 1, 100, 100, 0, 20);
	EXPECT_EQ(pixel(30, 10).r, 255);
	EXPECT_EQ(pixel(30, 9).r, 0);
	EXPECT_EQ(pixel(30, 11).r, 0);
	for (int x = 98; x <= 102; ++x) EXPECT_EQ(pixel(x, 110).r, 0) << x;
}

TEST_F(draw2d_test, rectangles_blend_with_their_alpha)
{
	OGL_fillrect(69, 1.0f, 0, 0, 10, 10);  // red, opaque
	OGL_fillrect(56, 0.5f, 0, 0, 10, 10);  // green over it, half
	const rgba_struct p = pixel(5, 5);
	EXPECT_NEAR(p.r, 128, 2);
	EXPECT_NEAR(p.g, 128, 2);
	EXPECT_EQ(pixel(10, 10).g, 0);
}

TEST_F(draw2d_test, background_covers_the_surface_whatever_the_window)
{
	open_window(995);
	const colour_table_class saved = colour_table;
	colour_table.assign(34, 0, 0, 1);
	OGL_plot_back_col();
	colour_table = saved;
	EXPECT_EQ(pixel(0, 0).b, 255);
	EXPECT_EQ(pixel(1023, 767).b, 255);
}

// At one pixel a unit the glyphs of an em of 11 are drawn: cells of 18 x 20 pixels (their baseline 6 up)
// from a texture of 1024 x 256, on whole pixels, set from x (to the pixel) one after another by the font's
// own advances.
TEST_F(draw2d_test, glyphs_come_from_the_sheet_of_the_pixel_size)
{
	record();
	str_one_line(0, 10.7f, 20.9f, "H0\xC3\xB1", font_prop, 0);
	const std::vector<OGL_vertex_struct> v = recorded();
	const std::vector<glyph_struct> g = glyphs(v);
	const std::vector<letter_struct> l = recorded_letters(v);
	ASSERT_EQ(g.size(), 3u);
	for (const glyph_struct& q : g) {
		EXPECT_EQ(q.x0, std::round(q.x0));
		EXPECT_EQ(q.x1 - q.x0, 18);
		EXPECT_EQ(q.y0, 21 - 6); // the baseline, 20.9 truncated, plus 1
		EXPECT_EQ(q.y1 - q.y0, 20);
	}
	EXPECT_EQ(l[0].pen, 11);
	EXPECT_EQ(l[1].pen, l[0].pen + l[0].advance);
	EXPECT_EQ(l[2].pen, l[1].pen + l[1].advance);
	EXPECT_NEAR(OGL_shown_dx("H0\xC3\xB1"), l[2].pen + l[2].advance - l[0].pen, 1e-4);
	// 'H' is cell 40 (column 8, row 1), '0' cell 16, n-tilde (U+00F1) cell 176 (column 16, row 5); t0 is
	// the bottom of the cell, rows counted from the top.
	EXPECT_FLOAT_EQ(g[0].s0, 8 * 18 / 1024.0f);
	EXPECT_FLOAT_EQ(g[0].t0, 2 * 20 / 256.0f);
	EXPECT_FLOAT_EQ(g[1].s0, 16 * 18 / 1024.0f);
	EXPECT_FLOAT_EQ(g[1].t0, 20 / 256.0f);
	EXPECT_FLOAT_EQ(g[2].s0, 16 * 18 / 1024.0f);
	EXPECT_FLOAT_EQ(g[2].t0, 6 * 20 / 256.0f);
}

// Scaled down to 0.7 the glyphs of an em of 7 are drawn (7.7 is taken low, so that lines stay apart):
// cells of 12 x 14 pixels in a texture 512 wide, each on whole pixels of the window.
TEST_F(draw2d_test, scaled_text_lands_on_whole_pixels)
{
	window_state.fit_scale = 0.7f;
	const float k = OGL_pixels_per_unit();
	EXPECT_NEAR(k, 717 / 1024.0f, 1e-6);
	record();
	str_one_line(0, 100.3f, 200.6f, "Installing 58.3 Meg", font_prop, 0);
	const std::vector<glyph_struct> g = glyphs(recorded());
	window_state.fit_scale = 1;
	ASSERT_EQ(g.size(), 19u);
	for (const glyph_struct& q : g) {
		EXPECT_NEAR(q.x0 * k, std::round(q.x0 * k), 1e-3);
		EXPECT_NEAR(q.y0 * k, std::round(q.y0 * k), 1e-3);
		EXPECT_NEAR((q.x1 - q.x0) * k, 12, 1e-3);
		EXPECT_NEAR((q.y1 - q.y0) * k, 14, 1e-3);
		EXPECT_NEAR(q.s1 - q.s0, 12 / 512.0f, 1e-6);
	}
}

TEST_F(draw2d_test, fixed_pitch_sets_advance_evenly)
{
	record();
	str_one_line(0, 0, 0, "Mi.", font_fixed, 0);
	const std::vector<letter_struct> l = recorded_letters(recorded());
	ASSERT_EQ(l.size(), 3u);
	for (int i = 0; i < 3; ++i) EXPECT_NEAR(l[i].pen + l[i].advance / 2, 5 + 10 * i, 0.5) << i;
}

TEST_F(draw2d_test, right_aligned_text_ends_at_x)
{
	window_state.win_x = 7;
	record();
	OGL_string(0, 200, 100, "Hello~", 0, font_prop, 2);
	const std::vector<letter_struct> l = recorded_letters(recorded());
	ASSERT_EQ(l.size(), 6u);
	EXPECT_EQ(l[5].pen + l[5].advance, 207);
	EXPECT_EQ(l[0].baseline, 100 - 2 + 1);
}

TEST_F(draw2d_test, centred_text_straddles_x)
{
	record();
	OGL_string(0, 300, 100, "MM", 0, font_prop, 1);
	const std::vector<letter_struct> l = recorded_letters(recorded());
	ASSERT_EQ(l.size(), 2u);
	EXPECT_NEAR((l[0].pen + l[1].pen + l[1].advance) / 2, 300, 0.5);
}

TEST_F(draw2d_test, wrapping_breaks_after_the_separator_before_a_word_that_would_overrun)
{
	struct wrap_case {
		const char* text;
		float dx;
		std::vector<int> per_line;
	};
	const wrap_case cases[] = {
		// "The quick brown " reaches 90; "fox" estimated at 18 more passes 100.
		{"The quick brown fox jumps over the lazy dog", 100, {16, 19, 8}},
		{"The quick brown fox jumps over the lazy dog", 9999, {43}},
		{"The quick brown fox jumps over the lazy dog", 0, {43}},
		// A word longer than the width is never split.
		{"Supercalifragilisticexpialidocious is long", 100, {35, 7}},
		// A slash and a hyphen are break points too, and stay on the broken line.
		{"aaaaaaaaaaaaaa/bbbbbbbbbbbbbb-cccccccccccccc", 100, {15, 15, 14}},
		{"one\ntwo", 100, {3, 3}},
	};
	for (const wrap_case& c : cases) {
		record();
		OGL_string(0, 0, 500, c.text, c.dx, font_prop, 0);
		EXPECT_EQ(glyphs_per_line(glyphs(recorded())), c.per_line) << c.text << " at " << c.dx;
	}
}

TEST_F(draw2d_test, string_returns_the_next_line)
{
	window_state.win_y = 40;
	// Lines 14 apart: the descenders of one clear the ascenders and accents of the next.
	EXPECT_EQ(OGL_string(0, 0, 500, "The quick brown fox jumps over the lazy dog", 100, font_prop, 0), 458);
	EXPECT_EQ(OGL_string(0, 0, 500, "no wrap", 0, font_prop, 0), 500);
	record();
	EXPECT_EQ(OGL_string(0, 0, 500, "\n\n\n", 100, font_prop, 0), 458);
	EXPECT_TRUE(recorded().empty());
}

TEST_F(draw2d_test, text_is_drawn_from_the_font_image)
{
	str_one_line(0, 100, 100, "W", font_prop, 0);
	int lit = 0;
	for (int y = 96; y < 111; ++y)
		for (int x = 100; x < 114; ++x) lit += pixel(x, y).r > 128;
	EXPECT_GT(lit, 10);
	EXPECT_LT(lit, 14 * 15 / 2) << "a glyph, not a solid cell";
	for (int x = 90; x < 124; ++x) EXPECT_EQ(pixel(x, 94).r, 0) << "below the cell";
}

// The interface drawn at `scale` pixels a unit, as in a window that size, until the object goes.
class scaled_drawing {
public:
	explicit scaled_drawing(float scale)
	{
		window_state.fit_scale = scale;
		OGL_viewport_2d();
	}
	~scaled_drawing()
	{
		window_state.fit_scale = 1;
		OGL_viewport_2d();
	}
};

const float readable_scales[] = {0.6f, 0.7f, 0.78f, 0.87f, 0.95f, 1.0f, 1.4f, 2.1f};

// White text on black: each row of pixels from y0 to y1 (exclusive), whether it holds ink above `level`.
std::vector<bool> inked_rows(int x0, int x1, int y0, int y1, int level)
{
	std::vector<bool> rows;
	const std::vector<unsigned char> p = gl_read_pixels(x0, y0, x1 - x0, y1 - y0);
	for (int y = 0; y < y1 - y0; ++y) {
		bool ink = false;
		for (int x = 0; x < x1 - x0; ++x) ink = ink || p[(size_t(y) * (x1 - x0) + x) * 4] > level;
		rows.push_back(ink);
	}
	return rows;
}

// The widest run of blank columns between the first and the last column of ink of a line, in pixels.
int widest_gap(const std::string& text, float k)
{
	const int w = int(std::ceil((20 + str_dx(text) + 20) * k)), h = int(std::ceil(30 * k));
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	str_one_line(0, 20, 10, text, font_prop, 0);
	const std::vector<unsigned char> p = gl_read_pixels(0, 0, w, h);
	std::vector<bool> ink(w);
	for (int x = 0; x < w; ++x)
		for (int y = 0; y < h; ++y) ink[x] = ink[x] || p[(size_t(y) * w + x) * 4] > 96;
	int gap = 0, run = 0, first = -1;
	for (int x = 0; x < w; ++x) {
		if (!ink[x]) ++run;
		else {
			if (first >= 0) gap = std::max(gap, run);
			first = first < 0 ? x : first;
			run = 0;
		}
	}
	return gap;
}

// Scaled down, as on small screens, every letter keeps its ink: no stroke, dot or point drops out.
TEST_F(draw2d_test, letters_keep_their_strokes_when_scaled_down)
{
	const std::string text = "install 58.3 Meg, drive: l.i,j!";
	for (float scale : readable_scales) {
		scaled_drawing scaled(scale);
		const float k = OGL_pixels_per_unit();
		clear();
		record();
		str_one_line(0, 20, 100, text, font_prop, 0);
		const std::vector<OGL_vertex_struct> v = recorded();
		ASSERT_EQ(v.size(), text.size() * 4) << scale;
		for (size_t i = 0; i < text.size(); ++i) {
			if (text[i] == ' ') continue;
			const int x0 = int(std::floor(v[i * 4].x * k)), y0 = int(std::floor(v[i * 4].y * k));
			const int x1 = int(std::ceil(v[i * 4 + 2].x * k)), y1 = int(std::ceil(v[i * 4 + 2].y * k));
			const std::vector<unsigned char> p = gl_read_pixels(x0, y0, x1 - x0, y1 - y0);
			int strongest = 0;
			for (size_t j = 0; j < p.size(); j += 4) strongest = std::max<int>(strongest, p[j]);
			EXPECT_GE(strongest, 160) << "'" << text[i] << "' at " << scale;
		}
	}
}

// No ink under a line without descenders (no stray dashes), at any scale.
TEST_F(draw2d_test, nothing_is_drawn_below_a_line_without_descenders)
{
	for (float scale : readable_scales) {
		scaled_drawing scaled(scale);
		const float k = OGL_pixels_per_unit();
		clear();
		str_one_line(0, 20, 100, "OK I have now installed this DVD! Now look at the other DVDs.", font_prop, 0);
		const int baseline = int(std::lround(101 * k));
		const std::vector<bool> rows = inked_rows(0, int(500 * k), baseline - int(8 * k) - 2, baseline - 1, 48);
		for (size_t y = 0; y < rows.size(); ++y) EXPECT_FALSE(rows[y]) << "ink " << (rows.size() - y + 1) << " pixels below the baseline at " << scale;
	}
}

// Wrapped lines stay apart: between the baselines of two lines there is a row of pixels without ink, so
// that the descenders of the one never meet the ascenders and accents of the small letters of the next.
TEST_F(draw2d_test, wrapped_lines_stay_apart)
{
	for (float scale : readable_scales) {
		scaled_drawing scaled(scale);
		const float k = OGL_pixels_per_unit();
		clear();
		record();
		OGL_string(0, 20, 100, "gjpqy gjpqy \xC3\xA9\xC3\xBC" "bdhkl", 40, font_prop, 0);
		std::set<float> baselines;
		for (const letter_struct& l : recorded_letters(recorded())) baselines.insert(l.baseline);
		ASSERT_EQ(baselines.size(), 3u) << scale;
		for (auto lower = baselines.begin(), upper = std::next(lower); upper != baselines.end(); ++lower, ++upper) {
			const std::vector<bool> rows = inked_rows(0, int(120 * k), int(std::lround(*lower * k)) + 1, int(std::lround(*upper * k)) - 1, 64);
			EXPECT_NE(std::find(rows.begin(), rows.end(), false), rows.end()) << "lines that touch at " << scale;
		}
	}
}

// A word is drawn whole: no gap inside it as wide as the blank between two words.
TEST_F(draw2d_test, words_are_not_split)
{
	for (float scale : readable_scales) {
		scaled_drawing scaled(scale);
		const float k = OGL_pixels_per_unit();
		for (const char* word : {"OVERWRITE", "DIRECTORY", "INSTALLATION!", "Reqmt"}) {
			const std::string two = std::string(word).insert(4, " ");
			EXPECT_LT(widest_gap(word, k), widest_gap(two, k)) << word << " at " << scale;
		}
	}
}

// A letter beyond ASCII has its cell after those of ASCII; a sign the font lacks shows the replacement mark
// (cell 319), a visible box, not a blank.
TEST_F(draw2d_test, letters_beyond_ascii_and_the_replacement_mark)
{
	record();
	str_one_line(0, 0, 0, "\xC3\xBC\xE2\x82\xAC", font_prop, 0);
	const std::vector<glyph_struct> g = glyphs(recorded());
	ASSERT_EQ(g.size(), 2u);
	EXPECT_FLOAT_EQ(g[0].s0, 27 * 18 / 1024.0f); // U+00FC: cell 187, column 27 of row 5
	EXPECT_FLOAT_EQ(g[0].t0, 6 * 20 / 256.0f);
	EXPECT_FLOAT_EQ(g[1].s0, 31 * 18 / 1024.0f);
	EXPECT_FLOAT_EQ(g[1].t0, 10 * 20 / 256.0f);
	str_one_line(0, 100, 100, "\xE2\x82\xAC", font_prop, 0);
	int lit = 0;
	for (int y = 96; y < 116; ++y)
		for (int x = 96; x < 114; ++x) lit += pixel(x, y).r > 128;
	EXPECT_GT(lit, 20);
}

TEST_F(draw2d_test, an_unknown_character_set_is_fatal)
{
	const std::string log = fatal_alert_log([] { str_one_line(0, 0, 0, "x", 101, 0); });
	EXPECT_NE(log.find("String proc with bad charset!\n"), std::string::npos) << log;
	EXPECT_NE(log.find(alert_source_of("src/shell/draw2d.cpp", "String proc with bad charset!")), std::string::npos) << log;
}

TEST_F(draw2d_test, the_palette_of_the_interface_image)
{
	struct swatch_case {
		int index, r, g, b;
	};
	const swatch_case cases[] = {
		{34, 51, 67, 86},    {35, 78, 78, 73},    {36, 13, 27, 44},  {37, 125, 126, 121}, {38, 255, 255, 255},
		{40, 238, 238, 238}, {41, 13, 27, 44},    {42, 93, 99, 110}, {43, 34, 41, 53},    {44, 220, 220, 220},
		{45, 39, 44, 52},    {46, 36, 43, 53},    {47, 127, 220, 175},
	};
	for (const swatch_case& c : cases) {
		EXPECT_FLOAT_EQ(colour_table.col_rgb[c.index][0], c.r / 255.0f) << c.index;
		EXPECT_FLOAT_EQ(colour_table.col_rgb[c.index][1], c.g / 255.0f) << c.index;
		EXPECT_FLOAT_EQ(colour_table.col_rgb[c.index][2], c.b / 255.0f) << c.index;
	}
	EXPECT_FLOAT_EQ(colour_table.col_rgb[39][0], (78 + 255) / 510.0f);
}
