// The BMP reader, into the three formats, with and without a power-of-two span.
#include "fuzz_support.h"
#include "textures/bmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz_decode("image.bmp", data, size,
	            [](const std::string& path, xmap_class& file, unsigned char*& buffer, unsigned format, int power_of_two) {
		            TEX_image_desc desc;
		            TEX_load_bmp(path, &file, buffer, format, 0, power_of_two, desc);
	            });
	return 0;
}
