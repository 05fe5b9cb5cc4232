// velmora-mkdisc: authors an install disc from release folders (see mkdisc.h).
#include <cstdio>
#include <string>
#include <vector>

#include "mkdisc.h"

// Runs the disc tool from the command line: arguments are parsed into options, mkdisc_author does
// the work, and one report line is printed for the mode that ran (key pair, signing an existing
// disc, or authoring). Exit status 2 means a bad command line, 1 a failure while working, and 0
// success or help.
int main(int argc, char** argv)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	mkdisc_options_struct options;
	std::string error;
	if (mkdisc_parse_args(args, options, error) != 0) {
		fprintf(stderr, "velmora-mkdisc: %s\nTry 'velmora-mkdisc --help'.\n", error.c_str());
		return 2;
	}
	if (options.help) {
		fputs(mkdisc_usage, stdout);
		return 0;
	}
	mkdisc_result_struct result;
	if (mkdisc_author(options, result, error) != 0) {
		fprintf(stderr, "velmora-mkdisc: %s\n", error.c_str());
		return 1;
	}
	// Checked in the same order in which mkdisc_author picks its mode.
	if (!options.make_key.empty()) {
		printf("%s: Ed25519 key pair made; the public key is %s.pub\n", options.make_key.c_str(), options.make_key.c_str());
		return 0;
	}
	if (options.releases.empty()) {
		printf("%s: directory file signed\n", options.out_path.c_str());
		return 0;
	}
	printf("%s: %d files packed into %llu bytes of archives, %d records in the directory file\n", options.out_path.c_str(), result.files,
	       static_cast<unsigned long long>(result.archive_bytes), result.records);
	if (options.patches)
		printf("%s: %d patches listed, %llu bytes of patch files\n", options.out_path.c_str(), result.patches,
		       static_cast<unsigned long long>(result.patch_bytes));
	return 0;
}
