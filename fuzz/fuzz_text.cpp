// The mapped text scanner: the common file header in both forms, then every cursor operation over the
// body, in an order the input itself picks.
#include "fuzz_support.h"
#include "io/files.h"
#include "io/mapped_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string path = fuzz_file("text.txt", data, size);
	fuzz_on_worker([&] {
		static const int versions[] = {840, 900, 9002, 0};
		xmap_class m(path);
		std::string header;
		m.check_file(bin_code_binary, versions, "DVD", nullptr);
		m.check_file(bin_code_text, versions, size % 2 ? "INSTALLER" : nullptr, &header);
		for (int step = 0; m.mCrt < m.mEnd && step < 100000; ++step) {
			switch (m.read_byte() % 8) {
			case 0: m.skip_white(); break;
			case 1: m.skip_eol(); break;
			case 2: m.skip_line(); break;
			case 3: m.match_word("FILE"); break;
			case 4: m.read_token(); break;
			case 5: m.read_rest(); break;
			case 6: m.read_int(); break;
			case 7: m.read_int_bin(); break;
			}
		}
	});
	return 0;
}
