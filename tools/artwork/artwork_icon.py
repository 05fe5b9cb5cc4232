"""The desktop icon: the install disc with the aeroplane over it, on the installer's blue plate.

It is drawn at 256 x 256 and scaled to 48 x 48, the size that every icon theme must find; desktops scale
between the two. Both are installed as velmora-installer.png.
"""
from PIL import Image

from artwork_common import SS, Picture
from artwork_installer import aeroplane, disc
from artwork_interface import face_image, panel

SIZE = 256
PLATE = [(0, (72, 94, 124, 255)), (1, (36, 50, 70, 255))]  # the decoration plate's colours


def drawn(draw_fn, size):
	"""One of the installer's 64-unit icons, drawn anti-aliased at size x size."""
	k = size * SS // 64
	big = Image.new("RGBA", (64 * k, 64 * k), (0, 0, 0, 0))
	draw_fn(big, k)
	return big.resize((size, size), Image.LANCZOS)


def draw_icon():
	box = (8, 8, SIZE - 8, SIZE - 10)
	plate = panel(SIZE, SIZE, box, 36, face_image(SIZE, SIZE, PLATE, box), (22, 30, 42, 255),
	              (110, 136, 170, 255), None, shadow=0.5, blur=4, drop=3)
	pic = Picture(SIZE, SIZE)
	pic.put(plate, 0, 0)
	pic.put(drawn(disc, 184), 20, 52)
	pic.put(drawn(aeroplane, 128), 116, 20)
	return pic


def draw_small_icon():
	pic = Picture(48, 48)
	pic.img = draw_icon().img.resize((48, 48), Image.LANCZOS)
	return pic
