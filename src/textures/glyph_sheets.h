#pragma once
// The glyphs of the text at the pixel size the window draws them: one sheet of glyph pictures an em size
// (7 to 40 pixels, drawn by tools/artwork/artwork_glyphs.py, carried inside the program), each hinted and
// anti-aliased for its size. A sheet holds the ink's coverage in 320 cells, 32 to a row and 10 rows, row 0
// at the top, and below them each glyph's pen column and advance.
#include <array>

constexpr int glyph_sheet_columns = 32, glyph_sheet_rows = 10, glyph_cells = glyph_sheet_columns * glyph_sheet_rows;

struct glyph_sheet_struct {
	int em = 0;                   // its em size in pixels; 0 when there is no sheet (a program without OpenGL)
	int cell_w = 0, cell_h = 0;   // a cell, in pixels
	int baseline = 0;             // the baseline's height above a cell's bottom edge, in pixels
	int tex_w = 0, tex_h = 0;     // the texture's size, the sheet in its upper left
	std::array<unsigned char, glyph_cells> pen{};     // the column of its cell where a glyph's pen starts
	std::array<unsigned char, glyph_cells> advance{}; // a glyph's advance, in pixels
};

constexpr int glyph_em_least = 7, glyph_em_most = 40;

// The sheet of the available em size nearest `em`, uploaded as texture t_glyphs and bound to unit 0 (a
// sheet of another size before it is dropped). The glyph's own advance is centred on column cell_w / 2.
const glyph_sheet_struct& glyph_sheet_bind(int em);
// The cell of a code point: ASCII 32-126 in cells 0-94, U+00A0 to U+017F in 95-318, the replacement mark
// (319) for anything else.
int glyph_cell(unsigned cp);
// The cell size, baseline and texture size for an em of `em` pixels, as the drawing tool makes them (the
// metrics are read with the sheet).
glyph_sheet_struct glyph_sheet_layout(int em);
// Forgets the sheet in the texture: a new OpenGL context has none.
void glyph_sheet_forget();
