// The readers of the directory file's companions: its signature file (checked against the key built
// in) and the list of SHA-256 signatures, both given the input.
#include "fuzz_support.h"

#include "installer/core/directory_sums.h"
#include "installer/core/directory_trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	dir_sig_files_struct files;
	files.marker = fuzz_file("dvd_version.txt", reinterpret_cast<const uint8_t*>("I\n900 version\nDVD\n"), 18);
	files.zip = fuzz_file("directory.txt.zip", data, size);
	files.sums = fuzz_file("directory.sha256", data, size);
	files.sig = fuzz_file("directory.sig", data, size);
	fuzz_on_worker([&files, data, size] {
		directory_trust_problem(files, "fuzzed");
		directory_sums.parse(std::string(reinterpret_cast<const char*>(data), size));
	});
	return 0;
}
