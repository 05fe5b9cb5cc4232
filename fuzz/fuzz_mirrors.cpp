// The mirror list reader.
#include "fuzz_support.h"
#include <vector>

#include "net/mirrors.h"
#include "runtime/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	// read_mirror_list finds its file through the --servers option, so the input is written out
	// and named there before the worker runs.
	cmdline.options["--servers"] = fuzz_file("servers.txt", data, size);
	fuzz_on_worker([] {
		std::vector<mirror_struct> mirrors;
		read_mirror_list(mirrors);
	});
	return 0;
}
