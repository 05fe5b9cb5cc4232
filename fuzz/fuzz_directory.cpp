// The directory file reader, and the examination of an empty destination that follows it.
#include "fuzz_support.h"
#include "installer/core/directory.h"
#include "installer/core/install_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = fuzz_file("directory.txt", data, size);
	install_state.dest_dir_path = fuzz_empty_folder("dest");
	install_state.download_os = 2;
	fuzz_on_worker([&] { read_directory(path, "Scanning"); });
	return 0;
}
