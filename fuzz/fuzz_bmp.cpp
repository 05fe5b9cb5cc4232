// The BMP reader, into the three formats, with and without a power-of-two span.
#include <GL/gl.h>

#include <vector>

#include "fuzz_support.h"
#include "io/xmap.h"
#include "textures/TEX_bmp.h"
#include "textures/TEX_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = fuzz_file("image.bmp", data, size);
	static std::vector<unsigned char> storage(TEX_max_image_bytes);
	const unsigned formats[] = {GL_RGBA, GL_RGB, GL_ALPHA};
	fuzz_on_worker([&] {
		xmap_class m(path);
		unsigned char* buffer = storage.data();
		TEX_image_desc desc;
		TEX_load_bmp(path, &m, buffer, formats[size % 3], 0, size % 2, desc);
	});
	return 0;
}
