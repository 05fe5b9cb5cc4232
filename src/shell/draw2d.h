#pragma once
// 2D drawing: the projection, the cached GL state, lines, rectangles, textured quads and text in
// the bitmap font of the interface image. Positions are interface units relative to the current
// top window unless a function says otherwise.
#include <cstdint>
#include <string>
#include <vector>

class draw2d_state_class {
public:
	float font_size = 1.0f; // glyphs are drawn at their cell size
};

extern draw2d_state_class draw2d_state;

// Character sets of the bitmap font.
enum { font_prop = 100, font_fixed = 102, font_korean = 103 };

// Alpha modes of OGL_setstate.
enum { alpha_none = 4, alpha_blend = 5, alpha_test = 6, alpha_both = 7 };

// Sets the viewport and projection for drawing the interface in its units over the fitted area.
void OGL_viewport_2d();
void OGL_pix_specs(int);

// fog 0 on / 1 off; tex_units enabled; lighting 2 on / 3 off; alpha mode 4-7; depth test 8 on / 9 off;
// depth writes 10 on / 11 off. A state is changed only when the cached value differs.
void OGL_setstate(int fog, int tex_units, int lighting, int alpha_mode, int depth_read, int depth_write);
// Forgets the cached state, so that the next OGL_setstate queries it again (after a new context).
void OGL_forget_state();
void OGL_nrml_colors();
void OGL_sbuff();
// Fits the interface to the window's drawable, as large as it goes with its shape kept, centred.
void OGL_fit_interface();
// While on, drawing changes no pixel and frames are not shown (a hidden window).
void OGL_draw_nothing(bool nothing);
// Makes colour `color` with `alpha` current (colour_table.set_index), counted in the drawing's signature.
void OGL_colour(int color, float alpha);
// The signature of everything drawn since the last call (vertices, texture coordinates, colours and
// textures), which then starts afresh: two frames with the same signature look the same.
uint64_t OGL_take_signature();
void OGL_plot_back_col();
void OGL_line(int color, float alpha, float x1, float y1, float x2, float y2);
void OGL_fillrect(int color, float alpha, float x, float y, float dx, float dy);
void OGL_2dquad(int tex, int col, float alp, float x1, float y1, float s1, float t1, float x2, float y2,
                float s2, float t2, float x3, float y3, float s3, float t3, float x4, float y4, float s4,
                float t4, int num_tex, int alB);

// Pixels of the window a unit of the interface takes, as the viewport has it.
float OGL_pixels_per_unit();
// Prepares a character set (state, colour, texture); returns its fixed advance, 0 when proportional.
int OGL_strtex(int charset, int color, float* s1_pix, float* t1_pix, float* ds_pix, float* dt_pix);
// One line of text at surface coordinates (the window origin is not added), its baseline one unit above
// y. Its glyphs are drawn at the window's pixel size and set as the font spaces them at that size, which
// may differ a little from the widths the layout goes by (str_dx). just: 0 left, 1 centre, 2 right.
void str_one_line(int color, float x, float y, const std::string& input, int charset, int just);
// Text wrapped at width dx (no wrapping for dx <= 0 or >= 9999); returns the y of a following line.
float OGL_string(int color, float x, float y, const std::string& input, float dx, int charset, int just);
// The code point that starts at s[*i], moving *i past it; a byte that starts no well-formed sequence
// gives 0xFFFD and moves one byte.
unsigned OGL_utf8_next(const std::string& s, size_t* i);
// Removes the last letter (code point) of s.
void OGL_utf8_pop_back(std::string& s);
// `s` when it fits in dx units; else an ellipsis and as much of its end as fits after it.
std::string OGL_fit_text(const std::string& s, float dx);
float chr_dx(const char& n);
// Sum of chr_dx over a string: its width in the layout.
float str_dx(const std::string& s);
// Its width as drawn at the window's pixel size, in units.
float OGL_shown_dx(const std::string& s);
// Text may break after this character: a blank, a hyphen or a slash.
bool wrap_point(char b);

// Every vertex the primitives above (and the widgets) emit goes through these. While
// OGL_vertex_record points at a vector, each vertex is also appended to it, in surface coordinates.
struct OGL_vertex_struct {
	unsigned mode; // the GL primitive it belongs to
	float x, y, s, t;
	bool glyph;    // it belongs to a glyph of text
};
extern std::vector<OGL_vertex_struct>* OGL_vertex_record;

void OGL_begin(unsigned mode);
void OGL_vertex(float x, float y);
void OGL_tex_vertex(float s, float t, float x, float y);
void OGL_end();
// A textured quad from (x1, y1) to (x2, y2) showing texture coordinates (s1, t1) to (s2, t2), emitted
// lower left, upper left, upper right, lower right; inside OGL_begin(GL_QUADS) / OGL_end.
void OGL_tex_rect(float x1, float y1, float x2, float y2, float s1, float t1, float s2, float t2);
