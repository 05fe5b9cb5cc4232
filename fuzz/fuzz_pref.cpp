// The preference file reader, with the settings bound as at start-up.
#include "fuzz_support.h"
#include "installer/program.h"
#include "io/pref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz_file("home/.config/Velmora Installer.prf", data, size);
	bind_prefs();
	fuzz_on_worker([] { pref.IO_set(11, 0); });
	return 0;
}
