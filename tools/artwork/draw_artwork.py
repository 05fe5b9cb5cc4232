#!/usr/bin/python3
"""Draws the four interface pictures that the program carries, the sheets of its glyphs, and the desktop
icon, as PNG files.

Run from the top of the source tree: tools/artwork/draw_artwork.py [output folder, default assets/].
Needs Python 3 with PIL and the FreeType bindings (Debian: python3-pil, python3-freetype) and the DejaVu
fonts (fonts-dejavu-core).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from artwork_background import draw_background  # noqa: E402
from artwork_font import draw_letters  # noqa: E402
from artwork_glyphs import SIZES, draw_glyphs  # noqa: E402
from artwork_icon import draw_icon, draw_small_icon  # noqa: E402
from artwork_installer import draw_installer  # noqa: E402
from artwork_interface import draw_interface  # noqa: E402


def main():
	out = sys.argv[1] if len(sys.argv) > 1 else "assets"
	os.makedirs(out, exist_ok=True)
	for name, draw in [("interface.png", draw_interface), ("installer.png", draw_installer),
	                   ("background.png", draw_background), ("letters.png", draw_letters),
	                   ("icon.png", draw_icon),
	                   ("icon_48.png", draw_small_icon)]:
		img = draw().img
		if img.getchannel("A").getextrema() == (255, 255):
			img = img.convert("RGB")  # an opaque picture needs no alpha channel in its file
		img.save(os.path.join(out, name), optimize=True)
	for em in SIZES:
		draw_glyphs(em).save(os.path.join(out, f"glyphs_{em}.png"), optimize=True)


if __name__ == "__main__":
	main()
