// The DDS reader, and a read of every byte of the pixels it points at, which must lie in the file.
#include "fuzz_support.h"
#include "io/mapped_text.h"
#include "textures/dds_reader.h"
#include "textures/image_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = fuzz_file("image.dds", data, size);
	fuzz_on_worker([&] {
		xmap_class m(path);
		unsigned char* pixels = nullptr;
		TEX_image_desc desc;
		if (!TEX_load_dds(path, &m, pixels, desc)) return;
		const unsigned char* p = pixels;
		const size_t bytes = size_t(TEX_bytes_needed_for_image(desc));
		if (p < (const unsigned char*)m.mBegin || p + bytes > (const unsigned char*)m.mEnd) __builtin_trap();
	});
	return 0;
}
