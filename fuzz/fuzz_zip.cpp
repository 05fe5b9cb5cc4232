// Unpacking one zip archive into an empty folder; nothing may land outside it.
#include "fuzz_support.h"
#include "io/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = fuzz_file("in/archive.zip", data, size);
	const std::string out = fuzz_empty_folder("out/inside");
	fuzz_on_worker([&] { zip_to_file(path, out); });
	fuzz_expect_nothing_beside("out", "inside");
	return 0;
}
