#pragma once
// The disc authoring tool: turns the folders of successive releases into an install disc, that is the
// marker file, the zipped directory file with every version of every file, and one archive per file of
// the last release. The same layout under a web root serves the network installer.
#include <cstdint>
#include <string>
#include <vector>

struct mkdisc_release_struct {
	int number = 0;     // the release number, written as the records' version number
	std::string folder; // the release's files
};

struct mkdisc_os_rule_struct {
	int os_type = 0;
	std::string glob; // matched with fnmatch against the release-relative path; '*' also matches '/'
};

struct mkdisc_options_struct {
	bool help = false;
	std::string name;                             // the installation's name and folder
	std::vector<mkdisc_release_struct> releases;  // in ascending release number
	std::vector<mkdisc_os_rule_struct> os_rules;  // the first rule that matches decides
	std::string out_path;
	std::string make_key;                         // --make-key: the private key's file to make; nothing else is done
	std::string sign_key;                         // --sign: the private key that signs the directory file
	int valid_days = 0;                           // --valid-days: how long the signature holds; 0 for ever
	bool patches = false;                         // --patches: patches from earlier releases' copies
};

struct mkdisc_result_struct {
	int files = 0;              // files of the last release, one archive each
	int records = 0;            // FILE lines of the directory file
	uint64_t archive_bytes = 0; // the archives' total size
	int patches = 0;            // patches listed in the index (one may serve several files)
	uint64_t patch_bytes = 0;   // the patch files' total size
};

extern const char* const mkdisc_usage;

// Reads the command line (without the program's name). Returns 0, or 2 with `error` set when the
// arguments are wrong.
int mkdisc_parse_args(const std::vector<std::string>& args, mkdisc_options_struct& options, std::string& error);

// Authors the disc into `options.out_path`, signed when `options.sign_key` is given; with --sign and no
// release, signs the disc already in `options.out_path`; with --make-key, makes the key pair only.
// Returns 0, or 1 with `error` set; on failure nothing of a new disc is left behind.
int mkdisc_author(const mkdisc_options_struct& options, mkdisc_result_struct& result, std::string& error);
