"""The glyphs of the text at the sizes the window draws them: one picture a size, for em sizes of 7 to 40
pixels, so that text is drawn at the window's real pixel size, hinted for that size and anti-aliased,
however the interface is scaled. They are DejaVu Sans Condensed, whose advances match the widths the
interface lays its letters out by (within 3 % over a line of text, where DejaVu Sans runs 8 % wider).

Each picture is grey: the ink's coverage, 0 to 255. It holds 320 cells, 32 to a row and 10 rows, row 0 at
the top: ASCII 32 to 126 (cells 0 to 94), U+00A0 to U+017F (cells 95 to 318), and the replacement mark
for whatever else (cell 319). For an em of E pixels a cell is CW = ceil(1.4 E) + 2 wide and
CH = ceil(1.6 E) + 2 high, and its baseline lies BB = ceil(0.4 E) + 1 rows above its bottom edge; the
program computes CW, CH and BB the same way. Below the cells two rows of pixels give each glyph's
metrics in whole pixels, pixel i for cell i: the first the column of the cell where the glyph's pen
starts, the second its advance, so that the program sets the letters of a word one after another as the
font spaces them.
"""
import freetype
from PIL import Image, ImageDraw

from artwork_common import FONT_DIR

SIZES = range(7, 41)
COLUMNS, ROWS = 32, 10


def cell_size(em):
	"""(CW, CH, BB) for an em of `em` pixels, in whole numbers as the program computes them."""
	return (7 * em + 4) // 5 + 2, (8 * em + 4) // 5 + 2, (2 * em + 4) // 5 + 1


def characters():
	return [chr(c) for c in range(32, 127)] + [chr(c) for c in range(0xA0, 0x180)]


def replacement(draw, left, baseline, em):
	"""A box the height of a capital: what the program shows for a sign the font lacks."""
	w, h = max(3, round(0.55 * em)), max(5, round(0.73 * em))
	draw.rectangle([left, baseline - h, left + w, baseline - 1], outline=255, width=max(1, em // 14))


def rendered(face, c):
	"""The glyph of `c` as FreeType's auto-hinter fits it to the pixel grid, anti-aliased: its bitmap (an
	L image), where it starts from the pen and the baseline, and its advance in whole pixels. The
	auto-hinter keeps stems and dots whole at the smallest sizes, where the font's own hints smear them."""
	face.load_char(c, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_FORCE_AUTOHINT | freetype.FT_LOAD_TARGET_NORMAL)
	g = face.glyph
	bitmap = Image.new("L", (max(1, g.bitmap.width), max(1, g.bitmap.rows)), 0)
	for y in range(g.bitmap.rows):
		for x in range(g.bitmap.width):
			bitmap.putpixel((x, y), g.bitmap.buffer[y * g.bitmap.pitch + x])
	return bitmap, g.bitmap_left, g.bitmap_top, (g.advance.x + 32) >> 6


def draw_glyphs(em):
	cw, ch, bb = cell_size(em)
	img = Image.new("L", (COLUMNS * cw, ROWS * ch + 2), 0)
	draw = ImageDraw.Draw(img)
	face = freetype.Face(FONT_DIR + "DejaVuSansCondensed.ttf")
	face.set_pixel_sizes(0, em)
	for i, c in enumerate(characters() + [None]):
		x0, top = i % COLUMNS * cw, i // COLUMNS * ch
		bitmap, left, rise, advance = rendered(face, c) if c else (None, 0, 0, round(0.55 * em) + 2)
		if c == " ":  # the condensed face's blank, hinted, leaves words too close at the small sizes
			advance = max(advance, round(0.33 * em))
		pen = cw // 2 - advance // 2
		img.putpixel((i, ROWS * ch), pen)
		img.putpixel((i, ROWS * ch + 1), advance)
		if c is None:
			replacement(draw, x0 + pen + 1, top + ch - bb, em)
			continue
		# The glyph is cut to its cell, so that no ink reaches a neighbour.
		cell = Image.new("L", (cw, ch), 0)
		cell.paste(bitmap, (pen + left, ch - bb - rise))
		img.paste(cell, (x0, top))
	return img
