#include "shell/draw2d.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/sys_video.h"
#include "runtime/alert.h"
#include "runtime/frame_clock.h"
#include "shell/main_loop.h"
#include "textures/gl_extensions.h"
#include "textures/colour_table.h"
#include "textures/builtin_images.h"
#include "textures/glyph_sheets.h"
#include "textures/texture_table.h"

draw2d_state_class draw2d_state;
std::vector<OGL_vertex_struct>* OGL_vertex_record = nullptr;

namespace {

// ---- the GL state cache -------------------------------------------------------------------------

const int state_unknown = -1;
const int depth_writes_at_start = 11;

struct gl_state_struct {
	int fog = state_unknown;
	int tex_units = state_unknown;
	int lighting = state_unknown;
	int alpha_mode = state_unknown;
	int depth_read = state_unknown;
	int depth_write = depth_writes_at_start;
};

gl_state_struct gl_now;

// A swap that does not wait for the frame (software OpenGL, an offscreen window) lets frames that follow
// each other at once pile up in the driver without bound. The next frame's drawing waits for the last
// frame instead: at most one is queued, and the work done between frames (examining, installing) still
// overlaps its drawing.
bool frame_in_flight = false;

void wait_for_last_frame()
{
	if (!frame_in_flight) return;
	frame_in_flight = false;
	glFinish();
}

void set_enabled(GLenum cap, bool on)
{
	if (on)
		glEnable(cap);
	else
		glDisable(cap);
}

int enabled_texture_units()
{
	int n = glIsEnabled(GL_TEXTURE_2D) ? 1 : 0;
	if (n == 0 || !glActiveTextureARB) return n;
	while (n < ren.num_tex_units) {
		glActiveTextureARB(GL_TEXTURE0_ARB + n);
		const bool on = glIsEnabled(GL_TEXTURE_2D);
		if (!on) break;
		++n;
	}
	glActiveTextureARB(GL_TEXTURE0_ARB);
	return n;
}

void query_state_once()
{
	if (gl_now.fog == state_unknown) gl_now.fog = glIsEnabled(GL_FOG) ? 0 : 1;
	if (gl_now.tex_units == state_unknown) gl_now.tex_units = enabled_texture_units();
	if (gl_now.lighting == state_unknown) gl_now.lighting = glIsEnabled(GL_LIGHTING) ? 2 : 3;
	if (gl_now.alpha_mode == state_unknown)
		gl_now.alpha_mode = 4 + (glIsEnabled(GL_BLEND) ? 1 : 0) + (glIsEnabled(GL_ALPHA_TEST) ? 2 : 0);
	if (gl_now.depth_read == state_unknown) gl_now.depth_read = glIsEnabled(GL_DEPTH_TEST) ? 8 : 9;
}

// Units above 0 are reachable only through the multitexture entry point; without it only unit 0 is
// switched.
void set_texture_units(int from, int to)
{
	const int lo = std::min(from, to), hi = std::max(from, to);
	for (int u = lo; u < hi; ++u) {
		if (u > 0 && !glActiveTextureARB) break;
		if (u > 0) glActiveTextureARB(GL_TEXTURE0_ARB + u);
		set_enabled(GL_TEXTURE_2D, u < to);
	}
	if (hi > 1 && glActiveTextureARB) glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---- the font ------------------------------------------------------------------------------------

struct width_group_struct {
	float width;
	const char* chars;
};

// The advances of the letters of ASCII, in interface units.
const width_group_struct width_groups[] = {
	{2, ",."},
	{3, " '/:;I\\`ijl|"},
	{4, "!()-J[]frst"},
	{5, "c"},
	{6, "#$*0123456789?EFLPSTZ^_aekvxyz"},
	{7, "+<=>BCKRVXYbdghnopqu"},
	{8, "&ADGHNU"},
	{9, "@OQw"},
	{10, "Mm"},
	{11, "%W"},
};

const std::array<float, 256> char_widths = [] {
	std::array<float, 256> w{};
	for (const width_group_struct& g : width_groups)
		for (const char* p = g.chars; *p; ++p)
			w[static_cast<unsigned char>(*p)] = g.width;
	return w;
}();

struct charset_struct {
	int id, texture;
	float cell_dx, cell_dy;
	int pitch;
};

const charset_struct charsets[] = {
	{font_prop, 392, 14, 15, 0},
	{font_fixed, 392, 14, 15, 10},
	{font_korean, 396, 13, 13, 15},
};

const float font_texture_size = 512;
// A line of wrapped text below the one before: room for the descenders of the one and the ascenders
// and accents of the other.
const float line_pitch = 14;
// The em size of the text in interface units: its glyphs are drawn at that many pixels a unit.
const float em_units = 11;

const charset_struct* find_charset(int charset)
{
	for (const charset_struct& c : charsets)
		if (c.id == charset) return &c;
	return nullptr;
}

// The letters picture holds the advances of U+00A0 to U+017F, one cell each, 32 to a row, then of the
// replacement mark for whatever the font lacks, then of the ASCII signs without a width above: the ink of
// each with one blank column after it.
const unsigned letters_first = 0xA0, letters_last = 0x17F;
const int letters_columns = 32, letters_width = 512;
const int replacement_index = int(letters_last - letters_first) + 1;
const char letters_extra[] = "\"{}~";
const int letters_cells = replacement_index + 1 + int(sizeof letters_extra) - 1;
const int letter_cell_w = 14, letter_cell_h = 15;

const std::array<float, letters_cells>& letter_advances()
{
	static const std::array<float, letters_cells> advances = [] {
		decode_ins_texes();
		std::array<float, letters_cells> a{};
		for (int i = 0; i < letters_cells; ++i) {
			const int s0 = i % letters_columns * letter_cell_w, t0 = i / letters_columns * letter_cell_h;
			int right = -1;
			for (int t = t0; t < t0 + letter_cell_h; ++t)
				for (int s = s0; s < s0 + letter_cell_w; ++s)
					if (t_letters_dat[(size_t(t) * letters_width + s) * 4 + 3]) right = std::max(right, s - s0);
			a[i] = right < 0 ? chr_dx(' ') : float(right + 2);
		}
		return a;
	}();
	return advances;
}

int letter_index(unsigned cp)
{
	if (cp >= letters_first && cp <= letters_last) return int(cp - letters_first);
	const char* extra = cp < 0x80 && cp ? std::strchr(letters_extra, int(cp)) : nullptr;
	return extra ? replacement_index + 1 + int(extra - letters_extra) : replacement_index;
}

// Line breaks and tabs take no room and draw nothing.
bool is_layout_char(unsigned cp)
{
	return cp == '\r' || cp == '\n' || cp == '\t';
}

float advance(int charset, unsigned cp)
{
	if (is_layout_char(cp)) return 0;
	if (charset == font_korean) return 10;
	if (charset == font_fixed) return 10;
	if (cp < 0x80 && char_widths[cp] > 0) return char_widths[cp];
	return letter_advances()[letter_index(cp)];
}

// The next letter of a text: a byte of the Korean set, a code point of the others.
unsigned next_letter(int charset, const std::string& s, size_t* i)
{
	if (charset == font_korean) return static_cast<unsigned char>(s[(*i)++]);
	return OGL_utf8_next(s, i);
}

} // namespace

bool wrap_point(char b)
{
	return b == ' ' || b == '-' || b == '/';
}

// ---- projection ---------------------------------------------------------------------------------

void OGL_viewport_2d()
{
	glViewport(int(window_state.fit_x), int(window_state.fit_y), int(std::lround(window_state.x_res_now * window_state.fit_scale)),
	           int(std::lround(window_state.y_res_now * window_state.fit_scale)));
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glOrtho(window_state.x1_pix, window_state.x2_pix, window_state.y1_pix, window_state.y2_pix, -1, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
}

void OGL_pix_specs(int)
{
	window_state.xy_scale_coc = window_state.xy_scale_now = 1.0f;
	window_state.x1_pix = window_state.y1_pix = 0;
	window_state.x2_pix = window_state.x_res_now;
	window_state.y2_pix = window_state.y_res_now;
	window_state.extra_ty = std::max(0, window_state.y_res_now - 768);
	window_state.extra_sx = window_state.top_win_now == -1 ? 0 : std::max(0.0f, (window_state.x_res_now - 1024) * 0.5f);
	window_state.x_ctr = window_state.x_res_now * 0.5f;
	window_state.y_ctr = 384;
	if (window_state.top_win_now >= 0) OGL_viewport_2d();
}

// ---- state --------------------------------------------------------------------------------------

void OGL_setstate(int fog, int tex_units, int lighting, int alpha_mode, int depth_read, int depth_write)
{
	wait_for_last_frame();
	query_state_once();
	if (fog != gl_now.fog) {
		set_enabled(GL_FOG, fog == 0);
		gl_now.fog = fog;
	}
	if (tex_units != gl_now.tex_units) {
		set_texture_units(gl_now.tex_units, tex_units);
		gl_now.tex_units = tex_units;
	}
	if (lighting != gl_now.lighting) {
		set_enabled(GL_LIGHTING, lighting == 2);
		gl_now.lighting = lighting;
	}
	if (alpha_mode != gl_now.alpha_mode) {
		set_enabled(GL_BLEND, alpha_mode == alpha_blend || alpha_mode == alpha_both);
		set_enabled(GL_ALPHA_TEST, alpha_mode == alpha_test || alpha_mode == alpha_both);
		gl_now.alpha_mode = alpha_mode;
	}
	if (depth_read != gl_now.depth_read) {
		set_enabled(GL_DEPTH_TEST, depth_read == 8);
		gl_now.depth_read = depth_read;
	}
	if (depth_write != gl_now.depth_write) {
		glDepthMask(depth_write == 10 ? GL_TRUE : GL_FALSE);
		gl_now.depth_write = depth_write;
	}
}

void OGL_forget_state()
{
	gl_now = gl_state_struct();
	glyph_sheet_forget();
}

void OGL_nrml_colors()
{
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---- vertices -----------------------------------------------------------------------------------

namespace {
unsigned record_mode = 0;
bool record_glyphs = false; // the vertices being emitted are glyphs of text
uint64_t signature = 14695981039346656037ull;

// FNV-1a over the bytes of each value drawn.
template <typename T>
void sign(const T& value)
{
	const unsigned char* b = reinterpret_cast<const unsigned char*>(&value);
	for (size_t i = 0; i < sizeof value; ++i) signature = (signature ^ b[i]) * 1099511628211ull;
}
}

void OGL_colour(int color, float alpha)
{
	float rgb[3];
	colour_table.resolve(color, rgb);
	sign(rgb);
	sign(alpha);
	colour_table.set_index(color, alpha);
}

uint64_t OGL_take_signature()
{
	const uint64_t taken = signature;
	signature = 14695981039346656037ull;
	return taken;
}

void OGL_begin(unsigned mode)
{
	record_mode = mode;
	glBegin(mode);
}

void OGL_vertex(float x, float y)
{
	sign(x);
	sign(y);
	if (OGL_vertex_record) OGL_vertex_record->push_back({record_mode, x, y, 0, 0, record_glyphs});
	glVertex2f(x, y);
}

void OGL_tex_vertex(float s, float t, float x, float y)
{
	sign(x);
	sign(y);
	sign(s);
	sign(t);
	if (OGL_vertex_record) OGL_vertex_record->push_back({record_mode, x, y, s, t, record_glyphs});
	glTexCoord2f(s, t);
	glVertex2f(x, y);
}

void OGL_end()
{
	glEnd();
}

void OGL_tex_rect(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2)
{
	OGL_tex_vertex(s1, t1, x1, y1);
	OGL_tex_vertex(s1, t2, x1, y2);
	OGL_tex_vertex(s2, t2, x2, y2);
	OGL_tex_vertex(s2, t1, x2, y1);
}

// The next frame draws only the interface's rectangle; whatever lies around it shows the background.
static void clear_margins()
{
	if (window_state.fit_x <= 0 && window_state.fit_y <= 0) return;
	float rgb[3];
	colour_table.resolve(34, rgb);
	glClearColor(rgb[0], rgb[1], rgb[2], 1);
	glClear(GL_COLOR_BUFFER_BIT);
}

// ---- primitives ---------------------------------------------------------------------------------

static bool drawing_nothing = false;

void OGL_fit_interface()
{
	sys_window_pixels(window_state.pix_dx, window_state.pix_dy, window_state.pix_per_point);
	if (window_state.pix_dx <= 0 || window_state.pix_dy <= 0 || window_state.x_res_now <= 0 || window_state.y_res_now <= 0) {
		window_state.pix_dx = window_state.x_res_now;
		window_state.pix_dy = window_state.y_res_now;
		window_state.fit_scale = 1;
		window_state.fit_x = window_state.fit_y = 0;
		return;
	}
	window_state.fit_scale = std::min(float(window_state.pix_dx) / float(window_state.x_res_now), float(window_state.pix_dy) / float(window_state.y_res_now));
	window_state.fit_x = std::floor((window_state.pix_dx - std::lround(window_state.x_res_now * window_state.fit_scale)) * 0.5f);
	window_state.fit_y = std::floor((window_state.pix_dy - std::lround(window_state.y_res_now * window_state.fit_scale)) * 0.5f);
	if (window_state.top_win_now >= 0) OGL_viewport_2d();
	clear_margins();
}

// An empty scissor box makes the rasteriser drop every fragment, which is most of a frame's cost with
// software OpenGL, while the frame's logic still runs.
void OGL_draw_nothing(bool nothing)
{
	drawing_nothing = nothing;
	if (nothing) {
		glEnable(GL_SCISSOR_TEST);
		glScissor(0, 0, 0, 0);
	} else {
		glDisable(GL_SCISSOR_TEST);
	}
}

void OGL_sbuff()
{
	glColor3f(1, 1, 1);
	frame_clock.profile_chart("sb1", 0);
	if (!drawing_nothing) sys_swap_window();
	frame_in_flight = true;
	clear_margins();
	frame_clock.profile_chart("sb2", 0);
}

void OGL_plot_back_col()
{
	OGL_setstate(1, 0, 3, alpha_blend, 9, 11);
	OGL_colour(34, 1.0f);
	OGL_begin(GL_QUADS);
	OGL_vertex(0, 0);
	OGL_vertex(0, window_state.y_res_now);
	OGL_vertex(window_state.x_res_now, window_state.y_res_now);
	OGL_vertex(window_state.x_res_now, 0);
	OGL_end();
}

void OGL_line(int color, float alpha, float x1, float y1, float x2, float y2)
{
	OGL_setstate(1, 0, 3, alpha_blend, 9, 11);
	OGL_colour(color, alpha);
	OGL_begin(GL_LINES);
	OGL_vertex(window_state.win_x + x1 + 0.5f, window_state.win_y + y1 + 0.5f);
	OGL_vertex(window_state.win_x + x2 + 0.5f, window_state.win_y + y2 + 0.5f);
	OGL_end();
}

void OGL_fillrect(int color, float alpha, float x, float y, float dx, float dy)
{
	OGL_setstate(1, 0, 3, alpha_blend, 9, 11);
	OGL_colour(color, alpha);
	x += window_state.win_x;
	y += window_state.win_y;
	OGL_begin(GL_QUADS);
	OGL_vertex(x, y);
	OGL_vertex(x, y + dy);
	OGL_vertex(x + dx, y + dy);
	OGL_vertex(x + dx, y);
	OGL_end();
}

void OGL_2dquad(int tex, int col, float alp, float x1, float y1, float s1, float t1, float x2, float y2,
                float s2, float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4,
                float t4, int num_tex, int alB)
{
	OGL_setstate(1, std::clamp(num_tex, 0, ren.num_tex_units), 3, alB, 9, 11);
	if (tex > 0) texture_table.bind_ref(tex, 0, tex == 418 ? 17 : 0);
	sign(tex);
	OGL_colour(col, alp);
	const float wx = window_state.win_x, wy = window_state.win_y;
	OGL_begin(GL_QUADS);
	OGL_tex_vertex(s1, t1, wx + x1, wy + y1);
	OGL_tex_vertex(s2, t2, wx + x2, wy + y2);
	OGL_tex_vertex(s3, t3, wx + x3, wy + y3);
	OGL_tex_vertex(s4, t4, wx + x4, wy + y4);
	OGL_end();
}

// ---- text ---------------------------------------------------------------------------------------

float chr_dx(const char& n)
{
	return char_widths[static_cast<unsigned char>(n)];
}

float str_dx(const std::string& s)
{
	float w = 0;
	for (size_t i = 0; i < s.size();) w += advance(font_prop, OGL_utf8_next(s, &i));
	return w;
}

unsigned OGL_utf8_next(const std::string& s, size_t* i)
{
	const unsigned char b = static_cast<unsigned char>(s[(*i)++]);
	if (b < 0x80) return b;
	const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
	if (extra == 0 || *i + extra > s.size()) return 0xFFFD;
	unsigned cp = b & (0x3F >> extra);
	for (int k = 0; k < extra; ++k) {
		const unsigned char c = static_cast<unsigned char>(s[*i + k]);
		if ((c & 0xC0) != 0x80) return 0xFFFD;
		cp = cp << 6 | (c & 0x3F);
	}
	static const unsigned least[4] = {0, 0x80, 0x800, 0x10000};
	if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
	*i += extra;
	return cp;
}

void OGL_utf8_pop_back(std::string& s)
{
	size_t start = 0, last = 0;
	while (start < s.size()) {
		last = start;
		OGL_utf8_next(s, &start);
	}
	s.resize(last);
}

std::string OGL_fit_text(const std::string& s, float dx)
{
	if (str_dx(s) <= dx) return s;
	const std::string ellipsis = "...";
	const float room = dx - str_dx(ellipsis);
	// The first letter boundary from which the rest fits.
	for (size_t i = 0; i < s.size();) {
		OGL_utf8_next(s, &i);
		if (str_dx(s.substr(i)) <= room) return ellipsis + s.substr(i);
	}
	return ellipsis;
}

int OGL_strtex(int charset, int color, float* s1_pix, float* t1_pix, float* ds_pix, float* dt_pix)
{
	*s1_pix = *t1_pix = *ds_pix = *dt_pix = 0;
	const charset_struct* cs = find_charset(charset);
	if (!cs) {
		raise_alert(0, "String proc with bad charset!", "", "", "", t_exit);
		return 0;
	}
	OGL_setstate(1, 1, 3, alpha_blend, 9, 11);
	OGL_colour(color, 1.0f);
	texture_table.bind_ref(cs->texture, 0, 0);
	*ds_pix = cs->cell_dx;
	*dt_pix = cs->cell_dy;
	return cs->pitch;
}

// One line of the Korean set, drawn from its picture at the cell size.
static void korean_line(float x, float y, const std::string& input, float cw, float ch)
{
	const float ds = cw / font_texture_size, dt = ch / font_texture_size;
	OGL_begin(GL_QUADS);
	for (unsigned char b : input) {
		if (is_layout_char(b)) continue;
		const float qx = std::trunc(x), qy = std::trunc(y) - 4;
		OGL_tex_rect(qx, qy, qx + cw, qy + ch, b % 40 * ds, float(b / 40) * dt, (b % 40 + 1) * ds, float(b / 40 + 1) * dt);
		x += advance(font_korean, b);
	}
	OGL_end();
}

float OGL_pixels_per_unit()
{
	return window_state.x_res_now > 0 ? float(std::lround(window_state.x_res_now * window_state.fit_scale)) / float(window_state.x_res_now) : 1;
}

// The sheet for the window's pixel size, bound; em 0 when there is none. Between two sizes the smaller
// is taken a little earlier, so that the lines keep a row of pixels between them.
static const glyph_sheet_struct& sheet_for_window(float k)
{
	return glyph_sheet_bind(int(std::lround(em_units * k - 0.25f)));
}

// The letters of a line as the font spaces them at this size: their cells and the line's width in pixels.
static std::vector<int> line_cells(int charset, const std::string& input, const glyph_sheet_struct& g, int* width)
{
	std::vector<int> cells;
	*width = 0;
	for (size_t i = 0; i < input.size();) {
		const unsigned cp = next_letter(charset, input, &i);
		if (is_layout_char(cp)) continue;
		cells.push_back(glyph_cell(cp));
		*width += g.advance[cells.back()];
	}
	return cells;
}

// One glyph's cell on whole pixels, texel for pixel, its pen at `pen` pixels; returns the next pen.
static float glyph_at(const glyph_sheet_struct& g, int cell, float pen, float bottom, float k)
{
	const float left = pen - g.pen[cell];
	const float s = float(cell % glyph_sheet_columns * g.cell_w), t = float(cell / glyph_sheet_columns * g.cell_h);
	OGL_tex_rect(left / k, bottom / k, (left + g.cell_w) / k, (bottom + g.cell_h) / k, s / g.tex_w, (t + g.cell_h) / g.tex_h,
	             (s + g.cell_w) / g.tex_w, t / g.tex_h);
	return pen + g.advance[cell];
}

// The glyphs come from the sheet of the window's pixel size and are set as the font spaces them at that
// size, from x, centred on it or ending at it (just 0, 1, 2); those of the fixed-pitch set each centred in
// its place.
static void glyph_line(int charset, float x, float y, const std::string& input, int just)
{
	const float k = OGL_pixels_per_unit();
	const glyph_sheet_struct& g = sheet_for_window(k);
	if (!g.em) return;
	int width;
	const std::vector<int> cells = line_cells(charset, input, g, &width);
	const float bottom = std::round((std::trunc(y) + 1) * k) - float(g.baseline);
	float pen = std::round(x * k - (just == 1 ? width * 0.5f : just == 2 ? float(width) : 0));
	record_glyphs = true;
	OGL_begin(GL_QUADS);
	for (size_t i = 0; i < cells.size(); ++i) {
		if (charset == font_fixed) pen = std::round((x + (i + 0.5f) * advance(font_fixed, 'x')) * k - g.advance[cells[i]] * 0.5f);
		pen = glyph_at(g, cells[i], pen, bottom, k);
	}
	OGL_end();
	record_glyphs = false;
}

float OGL_shown_dx(const std::string& s)
{
	const float k = OGL_pixels_per_unit();
	const glyph_sheet_struct& g = sheet_for_window(k);
	if (!g.em) return str_dx(s);
	int width;
	line_cells(font_prop, s, g, &width);
	return width / k;
}

void str_one_line(int color, float x, float y, const std::string& input, int charset, int just)
{
	float s0, t0, cw, ch;
	OGL_strtex(charset, color, &s0, &t0, &cw, &ch);
	if (charset != font_korean) return glyph_line(charset, x, y, input, just);
	if (just == 1) x -= str_dx(input) * 0.5f;
	if (just == 2) x -= str_dx(input);
	korean_line(x, y, input, cw, ch);
}

float OGL_string(int color, float x, float y, const std::string& input, float dx, int charset, int just)
{
	float s0, t0, cw, ch;
	OGL_strtex(charset, color, &s0, &t0, &cw, &ch);
	const float x1 = std::round(x + window_state.win_x);
	float line_y = std::round(y + window_state.win_y - 2);
	if (dx <= 0 || dx >= 9999) {
		str_one_line(color, x1, line_y, input, charset, just);
		return line_y - window_state.win_y + 2;
	}
	const float x2 = x1 + dx;
	std::string line;
	float pen = x1;
	const auto break_line = [&] {
		str_one_line(color, x1, line_y, line, charset, just);
		line_y -= line_pitch;
		line.clear();
		pen = x1;
	};
	for (size_t c = 0; c < input.size();) {
		const size_t start = c;
		const unsigned cp = next_letter(charset, input, &c);
		line.append(input, start, c - start);
		pen += advance(charset, cp);
		if (cp == '\n' || c == input.size()) {
			break_line();
		} else if (cp < 0x80 && wrap_point(char(cp))) {
			// The next word is estimated at 6 units a letter.
			float word_end = pen;
			for (size_t k = c; k < input.size() && input[k] != '\0' && !wrap_point(input[k]); ++k)
				if ((input[k] & 0xC0) != 0x80) word_end += 6;
			if (word_end > x2) break_line();
		}
	}
	return line_y - window_state.win_y + 2;
}
