// The PNG reader, into the three formats, with and without a power-of-two span and the file's alpha.
#include "fuzz_support.h"
#include "textures/png_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz_decode("image.png", data, size,
	            [size](const std::string& path, xmap_class& file, unsigned char*& buffer, unsigned format, int power_of_two) {
		            TEX_image_desc desc;
		            TEX_load_png(path, &file, buffer, format, 0, power_of_two, int(size / 6 % 2), desc);
	            });
	return 0;
}
