/*
 * Keeps one of the 34 glyph sheets compiled into the program (em sizes 7 to 40) decoded in texture
 * t_glyphs, with its layout and metrics cached in `bound`. glyph_sheet_bind clamps the requested
 * em, asks glyph_sheet_layout for the cell and texture sizes, and decodes and uploads the sheet
 * only when the em differs from the cached one. glyph_sheet_forget zeroes the cache so the next
 * bind uploads again.
 */
#include "textures/glyph_sheets.h"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "runtime/alert.h"
#include "textures/gl_extensions.h"
#include "textures/image_utils.h"
#include "textures/texture_bind.h"
#include "textures/texture_table.h"

// The sheets under assets/, embedded by the build.
#define GLYPH_SHEETS                                                                                       \
	X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21) X(22) X(23) X(24) \
	X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40)
#define X(n) extern const unsigned char ins_png_glyphs_##n[]; extern const std::size_t ins_png_glyphs_##n##_size;
GLYPH_SHEETS
#undef X

namespace {

struct embedded_sheet_struct {
	const unsigned char* png;
	const std::size_t* size;
};

#define X(n) {ins_png_glyphs_##n, &ins_png_glyphs_##n##_size},
const embedded_sheet_struct embedded[] = {GLYPH_SHEETS};
#undef X
// Sheets are indexed by em - glyph_em_least, so there must be exactly one sheet for each em size
// in the range.
static_assert(std::size(embedded) == glyph_em_most - glyph_em_least + 1);

glyph_sheet_struct bound; // the sheet in the texture

const int metric_rows = 2; // the pen columns and the advances, below the cells

// The sheet's coverage as the alpha of a texture of power-of-two size, the sheet's top row first; its
// metrics into `sheet`.
void upload(glyph_sheet_struct& sheet, const embedded_sheet_struct& e)
{
	png_image image{};
	image.version = PNG_IMAGE_VERSION;
	// The buffer is zero-filled at texture size. Decoding with a row stride of tex_w puts the
	// sheet in the upper left and leaves the rest with alpha 0.
	std::vector<unsigned char> alpha(std::size_t(sheet.tex_w) * sheet.tex_h, 0);
	const int w = sheet.cell_w * glyph_sheet_columns, h = sheet.cell_h * glyph_sheet_rows;
	// Requiring w >= glyph_cells makes each metric row long enough for the 320 bytes copied out of
	// it below.
	bool ok = png_image_begin_read_from_memory(&image, e.png, *e.size) && image.width == unsigned(w) &&
	          image.height == unsigned(h + metric_rows) && w >= glyph_cells;
	image.format = PNG_FORMAT_GRAY;
	ok = ok && png_image_finish_read(&image, nullptr, alpha.data(), sheet.tex_w, nullptr);
	png_image_free(&image);
	if (!ok) raise_alert(0, "The built-in glyphs cannot be decoded.", image.message, "", "", t_exit);
	// Row h is the first row below the cells and holds the pen columns; the next row holds the
	// advances.
	const unsigned char* metrics = alpha.data() + std::size_t(h) * sheet.tex_w;
	std::copy_n(metrics, glyph_cells, sheet.pen.begin());
	std::copy_n(metrics + sheet.tex_w, glyph_cells, sheet.advance.begin());
	TEX_bind_ref(t_glyphs, 0, 0);
	// Drawn pixel for texel: the nearest texel is the exact one.
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	// Clamping keeps lookups at the texture's edges from wrapping around to the opposite side.
	const GLint clamp = glExt.tex_clamp_avail ? GL_CLAMP_TO_EDGE : GL_CLAMP;
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, sheet.tex_w, sheet.tex_h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
}

} // namespace

glyph_sheet_struct glyph_sheet_layout(int em)
{
	glyph_sheet_struct s;
	s.em = em;
	// For em 10: cell_w = 74/5 + 2 = 16, cell_h = 84/5 + 2 = 18, baseline = 24/5 + 1 = 5, tex_w =
	// 512 (16 * 32) and tex_h = 256 (the next power of two above 182).
	s.cell_w = (7 * em + 4) / 5 + 2;
	s.cell_h = (8 * em + 4) / 5 + 2;
	s.baseline = (2 * em + 4) / 5 + 1;
	s.tex_w = TEX_next_power_of_two(s.cell_w * glyph_sheet_columns);
	s.tex_h = TEX_next_power_of_two(s.cell_h * glyph_sheet_rows + metric_rows);
	return s;
}

const glyph_sheet_struct& glyph_sheet_bind(int em)
{
	static const glyph_sheet_struct none;
	// Without OpenGL nothing is uploaded, and callers get a sheet whose em is 0.
	if (texture_table.no_gl) return none;
	em = std::clamp(em, glyph_em_least, glyph_em_most);
	// bound.em starts at 0, which is outside the range, so the first call always uploads.
	if (bound.em != em) {
		bound = glyph_sheet_layout(em);
		upload(bound, embedded[em - glyph_em_least]);
	}
	// The texture is bound on every call, also when the sheet was already current.
	TEX_bind_ref(t_glyphs, 0, 0);
	return bound;
}

int glyph_cell(unsigned cp)
{
	// For example, 'A' (65) maps to cell 33, U+00A0 to 95 and U+017F to 318.
	if (cp >= 32 && cp <= 126) return int(cp - 32);
	if (cp >= 0xA0 && cp <= 0x17F) return int(cp - 0xA0) + 95;
	return 319;
}

// With em 0 no clamped size matches, so the next glyph_sheet_bind uploads again.
void glyph_sheet_forget() { bound = glyph_sheet_struct(); }
