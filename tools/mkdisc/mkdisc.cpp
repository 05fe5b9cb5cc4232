/*
 * Turns numbered release folders into an install disc, signs an existing disc, or makes a key
 * pair. The command line is parsed into options, with any error thrown through fail. mkdisc_author
 * scans and checks every release and gives each path a history of records across the releases.
 * Only the last release's copies are packed into archives, and with --patches, patches from
 * earlier versions are made. The directory file, SHA-256 list and patch index are built together
 * while paths are walked in byte order, inside a hidden folder beside the output that is signed if
 * asked and renamed into place only once complete.
 */
#include "mkdisc.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string_view>

#include "mkdisc_pack.h"
#include "mkdisc_patch.h"
#include "mkdisc_sign.h"
#include "io/files.h"
#include "platform/sys_files.h"
#include "platform/sys_info.h"

namespace fs = std::filesystem;

const char* const mkdisc_usage =
	"Usage: velmora-mkdisc --name NAME --release N=DIR [--release N=DIR ...] [--os N=GLOB ...] [--patches]\n"
	"                      [--sign KEY [--valid-days=N]] OUT\n"
	"       velmora-mkdisc --sign KEY [--valid-days=N] DISC\n"
	"       velmora-mkdisc --make-key KEY\n"
	"\n"
	"Authors an install disc in the folder OUT from the folders of successive releases.\n"
	"\n"
	"  --name NAME      the installation's name: the disc's VERSION line and the first folder\n"
	"                   of every path in the directory file\n"
	"  --release N=DIR  release number N (a whole number from 1) holds the files in folder DIR;\n"
	"                   give each release once, in any order\n"
	"  --os N=GLOB      files whose path inside the release matches GLOB belong to operating\n"
	"                   system N (0 to 6, 0 meaning every system); '*' also matches '/'; the\n"
	"                   first rule that matches decides, files matching none get 0\n"
	"  --patches        also write, for every file of the last release, a patch from each earlier\n"
	"                   release's copy of it that differs, as NAME/patches/BASE-MD5-NEW-MD5.zst, and\n"
	"                   their index NAME/directory.patches; the updater downloads a patch in place\n"
	"                   of the archive; a patch over half its archive's size is not kept\n"
	"  --sign KEY       sign the directory file with the private key in file KEY: writes\n"
	"                   NAME/directory.sig, stating the release (the highest one) and the time;\n"
	"                   without --release, signs the disc already in DISC\n"
	"  --valid-days=N   with --sign: the signature expires N days from now (1 to 36500)\n"
	"  --make-key KEY   make an Ed25519 key pair: the private key in file KEY (keep it secret),\n"
	"                   the public key in KEY.pub (give it to the programs' --trusted-key)\n"
	"  --help, -h       print this text\n"
	"\n"
	"OUT must not exist yet, or be an empty folder. It receives dvd_version.txt,\n"
	"NAME/directory.txt.zip, the SHA-256 of every version of every file in NAME/directory.sha256\n"
	"and one archive per file of the last release,\n"
	"NAME/NAME/<path>.zip (.7z for paths under \"Global Scenery\").\n";

// The installer shows this name while it has not read a disc, so a disc cannot carry it.
static const char* const unread_name = "Not Yet Scanned";
// The network installer leaves out records whose file name contains one of these.
static const char* const net_skipped_words[] = {"900 red terrain", "Earth Orbit Textures"};

// The checks here report by throwing. The two public functions catch any std::exception, so
// filesystem_error thrown by library calls such as create_directories ends the same way.
[[noreturn]] static void fail(const std::string& what) { throw std::runtime_error(what); }

// ---------------------------------------------------------------------------------------------------
// Command line

// True with `n` set when `text` is a whole number in [lo, hi].
static bool whole_number(std::string_view text, int lo, int hi, int& n)
{
	// from_chars accepts a leading '-' but no '+' or blanks, and reports values past int as out of
	// range, so "007" gives 7 while "+7", " 7", "7x" and "99999999999" are all refused by the
	// checks on the next line.
	auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
	return !text.empty() && ec == std::errc() && stop == text.data() + text.size() && n >= lo && n <= hi;
}

// "N=VALUE" with N a whole number in [lo, hi].
static std::pair<int, std::string> split_numbered(const std::string& option, const std::string& arg, int lo, int hi)
{
	// Only the first '=' splits, so "2=a=b" gives release 2 with the folder "a=b", and "=a" fails
	// because the empty number fails whole_number.
	size_t eq = arg.find('=');
	int n = 0;
	if (eq == std::string::npos || !whole_number(std::string_view(arg).substr(0, eq), lo, hi, n))
		fail(option + " wants N=VALUE with N a whole number from " + std::to_string(lo) + " to " +
		     std::to_string(hi) + ", not '" + arg + "'");
	// For example "3=" passes the number check but is refused here, while "3=x" returns {3, "x"}.
	if (eq + 1 == arg.size()) fail(option + " " + arg + " gives nothing after '='");
	return {n, arg.substr(eq + 1)};
}

// A path for a message: control characters are shown as \xNN.
static std::string shown(const std::string& path)
{
	// Bytes from 128 up are kept as they are, so UTF-8 names print unchanged; only bytes below 32
	// and 127 are escaped, e.g. a tab becomes \x09 and 127 becomes \x7f.
	std::string out;
	for (unsigned char c : path) {
		if (c >= 32 && c != 127) {
			out += char(c);
			continue;
		}
		static const char digits[] = "0123456789abcdef";
		out += "\\x";
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

// Why one name of a file or folder cannot travel through the directory file and the installer's paths;
// empty when it can.
static std::string component_problem(const std::string& name)
{
	// This checks one name, not a path: scan_release passes each entry's own file name, and
	// check_name passes the whole --name.
	for (unsigned char c : name)
		if (c < 32 || c == 127) return "has a control character in its name";
	// the installer takes these for the separators of another system's paths and stops
	if (name.find('\\') != std::string::npos) return "has '\\' in its name, which the installer refuses in a path";
	if (name.find(':') != std::string::npos) return "has ':' in its name, which the installer refuses in a path";
	return "";
}

static void check_name(const std::string& name)
{
	// component_problem runs first, and a more specific rule below replaces its text when one
	// matches; a name that passes every rule leaves problem empty and nothing is thrown.
	std::string problem = component_problem(name);
	if (name.empty()) problem = "is empty";
	else if (name == "." || name == "..") problem = "is not a folder name";
	else if (name.find('/') != std::string::npos) problem = "has '/' in it; it names one folder";
	else if (name[0] == ' ') problem = "begins with a blank, which the disc's marker file cannot carry";
	else if (name == unread_name) problem = "is what the installer shows before it has read a disc";
	if (!problem.empty()) fail("the name '" + shown(name) + "' " + problem);
}

// Called for both "--opt=value" and "--opt value". A later --name, --sign, --make-key or
// --valid-days replaces an earlier one, while --release and --os accumulate.
static void parse_option(const std::string& option, const std::string& value, mkdisc_options_struct& options)
{
	if (option == "--name") {
		check_name(value);
		options.name = value;
	} else if (option == "--release") {
		// Releases are kept in the order given; parse_args sorts them afterwards and refuses a
		// number given twice.
		auto [number, folder] = split_numbered(option, value, 1, 2147483647);
		options.releases.push_back({number, folder});
	} else if (option == "--os") {
		// Rules keep their command-line order, which os_type_of depends on, since the first
		// matching rule wins.
		auto [os_type, glob] = split_numbered(option, value, 0, 6);
		options.os_rules.push_back({os_type, glob});
	} else if (option == "--valid-days") {
		if (!whole_number(value, 1, 36500, options.valid_days))
			fail("--valid-days wants a whole number of days from 1 to 36500, not '" + value + "'");
	} else if (option == "--sign" || option == "--make-key") {
		// An empty value, such as one from "--sign=", is refused; the conditional picks which
		// field receives the key file.
		if (value.empty()) fail(option + " needs a key file");
		(option == "--sign" ? options.sign_key : options.make_key) = value;
	} else {
		fail("unknown option '" + option + "'");
	}
}

static void parse_args(const std::vector<std::string>& args, mkdisc_options_struct& options)
{
	std::vector<std::string> outs;
	bool options_end = false;
	for (size_t i = 0; i < args.size(); i++) {
		const std::string& a = args[i];
		// A lone "-", anything not starting with '-', and every argument after "--" are
		// positional; they collect in outs, which must end up holding exactly one.
		if (options_end || a.size() < 2 || a[0] != '-') {
			outs.push_back(a);
		} else if (a == "--") {
			options_end = true;
		} else if (a == "--patches") {
			options.patches = true;
		} else if (a == "--help" || a == "-h") {
			// --help stops parsing at once, so later arguments are neither read nor checked, and
			// none of the checks below apply.
			options.help = true;
			return;
		} else if (size_t eq = a.find('='); eq != std::string::npos) {
			// Only the part before the first '=' names the option, so "--patches=1" reaches
			// parse_option and is refused there as unknown.
			parse_option(a.substr(0, eq), a.substr(eq + 1), options);
		} else if (a != "--name" && a != "--release" && a != "--os" && a != "--sign" && a != "--make-key" && a != "--valid-days") {
			fail("unknown option '" + a + "'");
		} else if (i + 1 == args.size()) {
			fail(a + " needs a value");
		} else {
			// ++i takes the next argument as the value even when it starts with '-', so "--name
			// --patches" names the installation "--patches".
			parse_option(a, args[++i], options);
		}
	}
	// --make-key refuses any output folder, name, release or --sign; other options such as --os or
	// --patches pass and have no effect in that mode.
	if (!options.make_key.empty()) {
		if (!outs.empty() || !options.name.empty() || !options.releases.empty() || !options.sign_key.empty())
			fail("--make-key is given alone");
		return;
	}
	// A nonzero valid_days counts as given, and it is accepted only together with --sign.
	if (options.valid_days && options.sign_key.empty()) fail("--valid-days is given with --sign");
	// Signing an existing disc is chosen only when --sign comes with neither --release nor --name;
	// --name with --sign and no release is treated as authoring and fails for want of a release.
	bool sign_only = !options.sign_key.empty() && options.releases.empty() && options.name.empty();
	if (options.name.empty() && !sign_only) fail("--name is missing");
	if (options.releases.empty() && !sign_only) fail("no --release given");
	if (outs.empty()) fail(sign_only ? "the disc to sign is missing" : "the output folder is missing");
	if (outs.size() > 1) fail("give one output folder, not " + std::to_string(outs.size()));
	options.out_path = outs[0];
	auto by_number = [](const mkdisc_release_struct& a, const mkdisc_release_struct& b) { return a.number < b.number; };
	// Sorting makes index i of options.releases match the i-th scanned release in mkdisc_author
	// and history_of, and makes the last one the highest, whose files become the archives and
	// whose number the signature states. Example: --release 3=c --release 1=a gives [1, 3].
	std::stable_sort(options.releases.begin(), options.releases.end(), by_number);
	// After the sort, equal numbers are neighbours, so one pass finds any duplicate.
	for (size_t i = 1; i < options.releases.size(); i++)
		if (options.releases[i].number == options.releases[i - 1].number)
			fail("release " + std::to_string(options.releases[i].number) + " is given twice");
}

int mkdisc_parse_args(const std::vector<std::string>& args, mkdisc_options_struct& options, std::string& error)
{
	// Options are reset first so that nothing from an earlier call survives; on error they are
	// left partly filled.
	options = mkdisc_options_struct();
	try {
		parse_args(args, options);
		return 0;
	} catch (const std::exception& e) {
		error = e.what();
		return 2;
	}
}

// ---------------------------------------------------------------------------------------------------
// Release folders

struct source_file_struct {
	std::string rel;  // path inside the release, with '/'
	std::string path; // where the file is
};

static bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

static bool is_utf8(const std::string& s)
{
	for (size_t i = 0; i < s.size();) {
		unsigned char c = s[i];
		// The lead byte gives the count of continuation bytes: under 0x80 none, 110xxxxx one,
		// 1110xxxx two, 11110xxx three; any other lead, such as a stray continuation byte, gets 9,
		// meaning invalid. Example: C3 A9 has C3 >> 5 == 6, so one more byte, and A9 >> 6 == 2
		// marks it as a continuation.
		size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
		// A sequence that would run past the end is refused: its last byte, at i + more, must be
		// inside the string.
		if (more == 9 || i + more >= s.size()) return false;
		for (size_t k = 1; k <= more; k++)
			if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
		i += more + 1;
	}
	return true;
}

static std::string manifest_path(const std::string& name, const std::string& rel) { return name + "/" + rel; }

// The archive's suffix, by the rule the installer uses to pick the reader.
static std::string archive_suffix(const std::string& manifest)
{
	// The whole manifest path is tested, NAME included, so a --name containing "Global Scenery"
	// sends every file to a .7z archive.
	return contains(manifest, "Global Scenery") ? ".7z" : ".zip";
}

// Why a file cannot round-trip through the directory file and its archive; empty when it can.
static std::string file_problem(const std::string& name, const std::string& rel)
{
	// For a top-level file rfind gives npos, and npos + 1 wraps to 0, so the whole rel becomes the
	// file name.
	std::string file = rel.substr(rel.rfind('/') + 1);
	// the reader skips the blanks in front of the file name
	if (file[0] == ' ') return "begins with a blank, which the directory file cannot carry";
	for (const char* word : net_skipped_words)
		if (contains(file, word)) return std::string("has '") + word + "' in its name, which the network installer skips";
	std::string suffix = archive_suffix(manifest_path(name, rel));
	bool in_7z = suffix == ".7z";
	// Example: a 252-byte name plus ".zip" makes 256 and is refused; the limit counts bytes, not
	// characters.
	if (file.size() + suffix.size() > 255) return "is too long a name to take its archive's suffix";
	// compare with a count of 8 tests only the prefix, so a name such as "__MACOSX_old" is refused
	// as well.
	if (!in_7z && file.compare(0, 8, "__MACOSX") == 0)
		return "begins with '__MACOSX', which the installer skips in a zip archive";
	if (in_7z && !is_utf8(file)) return "is not UTF-8, which a 7z archive needs";
	return "";
}

static std::string entry_problem(const std::string& name, const std::string& rel, fs::file_status st)
{
	// st comes from symlink_status, so a link is caught here before it can be taken for the file
	// or folder it points to.
	if (fs::is_symlink(st)) return "is a link; put the file itself there";
	if (fs::is_regular_file(st)) return file_problem(name, rel);
	if (!fs::is_directory(st)) return "is neither a file nor a folder";
	return "";
}

static std::vector<source_file_struct> scan_release(const std::string& name, const mkdisc_release_struct& release)
{
	std::string where = "release " + std::to_string(release.number) + ": ";
	std::error_code ec;
	if (!fs::is_directory(release.folder, ec)) fail(where + "'" + shown(release.folder) + "' is not a folder");
	std::string base = fs::path(release.folder).string();
	// skip is the length of the folder prefix plus its separator, so with folder "r1" the entry
	// "r1/a/b.txt" gives rel "a/b.txt"; a folder given with a trailing '/' already counts that
	// separator.
	size_t skip = base.size() + (base.back() == '/' ? 0 : 1);
	std::vector<source_file_struct> files;
	// Errors go to ec instead of being thrown; the loop stops at the first one, and the check
	// after the loop turns it into a failure that names the release.
	fs::recursive_directory_iterator it(release.folder, ec), end;
	for (; !ec && it != end; it.increment(ec)) {
		std::string path = it->path().string();
		std::string rel = path.substr(skip);
		fs::file_status st = it->symlink_status(ec);
		if (ec) break;
		// Every entry is checked, folders included, and the first problem ends the whole run; only
		// regular files are returned.
		std::string problem = component_problem(it->path().filename().string());
		if (problem.empty()) problem = entry_problem(name, rel, st);
		if (!problem.empty()) fail(where + "'" + shown(rel) + "' " + problem);
		if (fs::is_regular_file(st)) files.push_back({rel, path});
	}
	if (ec) fail(where + "cannot read '" + shown(release.folder) + "': " + ec.message());
	return files;
}

// The last release's archives are files where its folders are; a file "a" and a folder "a.zip" clash.
static void check_archive_names(const std::string& name, const std::vector<source_file_struct>& files)
{
	// Every proper prefix ending before a '/' is recorded as a folder; emplace keeps the first
	// file seen inside it for the message. Example: the files "a" and "a.zip/b" give the folder
	// "a.zip", which "a" plus ".zip" hits.
	std::map<std::string, const std::string*> folders;
	for (const source_file_struct& f : files)
		for (size_t slash = f.rel.find('/'); slash != std::string::npos; slash = f.rel.find('/', slash + 1))
			folders.emplace(f.rel.substr(0, slash), &f.rel);
	for (const source_file_struct& f : files) {
		auto clash = folders.find(f.rel + archive_suffix(manifest_path(name, f.rel)));
		if (clash != folders.end())
			fail("the archive of '" + shown(f.rel) + "' would take the place of the folder that holds '" +
			     shown(*clash->second) + "'");
	}
}

// ---------------------------------------------------------------------------------------------------
// The disc

static uint64_t kilobytes(uint64_t bytes) { return (bytes + 999) / 1000; }

static int os_type_of(const mkdisc_options_struct& options, const std::string& rel)
{
	// The first rule in command-line order whose glob matches rel wins; when no rule matches, the
	// type is 0, meaning every system.
	for (const mkdisc_os_rule_struct& rule : options.os_rules)
		if (sys_name_matches(rule.glob, rel)) return rule.os_type;
	return 0;
}

static pack_member_struct member_of(const source_file_struct& f)
{
	sys_status_struct st;
	int err = file_status(f.path, st);
	// A missing file that comes with no error code is reported as ENOENT, so the message still
	// gives a reason.
	if (!err && st.kind == sys_kind::missing) err = ENOENT;
	if (err) fail("cannot read '" + shown(f.path) + "': " + error_str(err));
	pack_member_struct m;
	m.name = f.rel.substr(f.rel.rfind('/') + 1);
	m.size = st.size;
	// Nanoseconds are cut to whole seconds, and the fraction is dropped.
	m.mtime = time_t(st.mtime_ns / 1000000000);
	m.perm = st.mode;
	return m;
}

// Packs the last release's copy of a path into its archive on the disc; returns the signature of what it
// holds and adds the archive to `result`.
static pack_sum_struct write_archive(const std::string& name, const source_file_struct& f, const std::string& disc,
                                     uint64_t& archive_size, mkdisc_result_struct& result)
{
	// Example: with --name Game and rel "bin/tool", the archive is DISC/Game/Game/bin/tool.zip,
	// because the manifest path already starts with the name.
	std::string manifest = manifest_path(name, f.rel);
	std::string archive = disc + "/" + name + "/" + manifest + archive_suffix(manifest);
	fs::create_directories(fs::path(archive).parent_path());
	pack_sum_struct sum = pack_file(f.path, member_of(f), archive);
	archive_size = fs::file_size(archive);
	result.files++;
	result.archive_bytes += archive_size;
	return sum;
}

struct record_struct {
	int version = 0;
	// down_kb is what the installer downloads and disk_kb the size on disk, both in kilobytes of
	// 1000 bytes rounded up (1000 bytes give 1, 1001 give 2); the two differ only for the current
	// version, whose download is its archive.
	uint64_t down_kb = 0;
	uint64_t disk_kb = 0;
	// sig is the content signature or "GONE"; sha256 stays empty for GONE, which keeps the record
	// out of the SHA-256 list.
	std::string sig;
	std::string sha256;
	uint64_t bytes = 0;
	const source_file_struct* copy = nullptr; // the release's file it was taken from; null for GONE
};

// Every release's copy of one path (null where a release lacks it), in release order.
using path_copies = std::vector<const source_file_struct*>;

// The versions of one path: a record for each release whose content differs from the release before,
// and GONE in the first release that lacks it.
static std::vector<record_struct> history_of(const mkdisc_options_struct& options, const path_copies& copies,
                                             const std::string& disc, mkdisc_result_struct& result)
{
	std::vector<record_struct> records;
	std::string before; // the previous release's signature; empty when it lacked the path
	for (size_t i = 0; i < copies.size(); i++) {
		int version = options.releases[i].number;
		// A path absent from this release gets GONE only if the previous release had it, so a run
		// of missing releases yields one GONE, and a path missing from the start yields none.
		if (!copies[i]) {
			if (!before.empty()) records.push_back({version, 0, 0, "GONE", "", 0, nullptr});
			before.clear();
			continue;
		}
		// Only the last release's copy is packed into an archive; earlier copies are only summed.
		// Example: content X in release 1, absent in 2, and X again in 3 gives the records 1 X, 2
		// GONE, 3 X, because GONE clears before.
		bool last = i + 1 == copies.size();
		uint64_t archive_size = 0;
		pack_sum_struct sum = last ? write_archive(options.name, *copies[i], disc, archive_size, result)
		                           : pack_sum_file(copies[i]->path);
		// Unchanged content adds no record, so records.back() may belong to an earlier release;
		// that record is still the current version and receives the archive's size below.
		if (sum.sig != before)
			records.push_back({version, kilobytes(sum.size), kilobytes(sum.size), sum.sig, sum.sha256, sum.size, copies[i]});
		before = sum.sig;
		// what the installer downloads for the current version is its archive
		if (last) records.back().down_kb = kilobytes(archive_size);
	}
	return records;
}

static std::string header(const char* tag) { return std::string("I\n900 version\n") + tag + "\n"; }

// The directory file, the list of its versions' SHA-256 signatures and the index of patches, each of
// which follows the directory file's folders.
struct disc_texts_struct {
	// Each text begins with its header and a blank line; write_disc depends on that length when it
	// inserts the index's line into sums.
	std::string directory = header("INSTALLER") + "\n";
	std::string sums = header("SHA256") + "\n";
	std::string patches = header("PATCHES") + "\n";
};

// A patch is kept when it is at most this share of the archive it stands in for.
static const double patch_share_kept = 0.5;

// The index's lines of the patches to the last release's copy of a path (the last record) from each
// earlier version of it; the patches are written under NAME/patches/ on the way. One patch serves every
// path with the same two contents.
static std::string patches_of(const std::string& name, const std::vector<record_struct>& records, const std::string& file,
                              const std::string& disc, mkdisc_result_struct& result)
{
	const record_struct& last = records.back();
	// When the path is GONE in the last release, there is no content to patch to.
	if (!last.copy) return "";
	std::string lines;
	for (size_t i = 0; i + 1 < records.size(); ++i) {
		const record_struct& r = records[i];
		// GONE records have no copy, and a version equal to the current one needs no patch.
		if (!r.copy || r.sig == last.sig) continue;
		// The file name is built from both signatures, so paths with the same old and new contents
		// share one patch file.
		std::string patch = "patches/" + r.sig + "-" + last.sig + ".zst", where = disc + "/" + name + "/" + patch;
		fs::create_directories(fs::path(where).parent_path());
		// A patch that already exists is reused without being made again. The limit is half the
		// current archive in bytes, e.g. down_kb 2000 gives 1,000,000; when make_patch returns
		// false, that version gets no line.
		if (!fs::exists(where) && !make_patch(r.copy->path, last.copy->path, where, uint64_t(double(last.down_kb) * 1000 * patch_share_kept)))
			continue;
		// Size and SHA-256 are read from the written file, so a shared patch is counted again in
		// result for each path that lists it.
		pack_sum_struct sum = pack_sum_file(where);
		// Each line holds the base signature, the patch's size and SHA-256, its path under NAME,
		// and the file name under the current DIR line.
		lines += "PATCH " + r.sig + " " + std::to_string(sum.size) + " " + sum.sha256 + " " + patch + " " + file + "\n";
		result.patches++;
		result.patch_bytes += sum.size;
	}
	return lines;
}

// The directory file and its list; the archives are written on the way.
static disc_texts_struct directory_text(const mkdisc_options_struct& options, const std::vector<std::vector<source_file_struct>>& releases,
                                        const std::string& disc, mkdisc_result_struct& result)
{
	// std::map orders the paths by byte, which keeps each folder's direct files in runs.
	std::map<std::string, path_copies> paths; // in byte order
	for (size_t i = 0; i < releases.size(); i++)
		for (const source_file_struct& f : releases[i]) {
			path_copies& copies = paths[f.rel];
			// Resizing to the count of releases leaves null where a release lacks the path;
			// repeating it for later releases changes nothing already set.
			copies.resize(releases.size());
			copies[i] = &f;
		}
	disc_texts_struct texts;
	std::string dir;
	for (const auto& [rel, copies] : paths) {
		size_t slash = rel.rfind('/');
		// A top-level rel has no '/', and npos + 1 wraps to 0, which gives the folder "NAME/" and
		// the whole rel as file; "a/b.txt" gives "NAME/a/" and "b.txt".
		std::string folder = manifest_path(options.name, rel.substr(0, slash + 1));
		// A DIR line goes to all three texts whenever the folder changes, so in byte order "a/b",
		// "a/c/d", "a/e" give DIR a/, DIR a/c/, then DIR a/ again.
		if (folder != dir) {
			texts.directory += "DIR " + folder + "\n";
			texts.sums += "DIR " + folder + "\n";
			texts.patches += "DIR " + folder + "\n";
		}
		dir = folder;
		int os_type = os_type_of(options, rel);
		std::string file = rel.substr(slash + 1);
		// history_of writes the archive of the last release's copy as it goes, so this loop also
		// fills the disc.
		std::vector<record_struct> records = history_of(options, copies, disc, result);
		if (options.patches) texts.patches += patches_of(options.name, records, file, disc, result);
		for (const record_struct& r : records) {
			texts.directory += "FILE 0 " + std::to_string(os_type) + " " + std::to_string(r.version) + " " + std::to_string(r.down_kb) +
			                   " " + std::to_string(r.disk_kb) + " " + r.sig + " " + file + "\n";
			// GONE records have no SHA-256, so they appear in the directory file but not in the
			// list.
			if (!r.sha256.empty()) texts.sums += "FILE " + std::to_string(r.bytes) + " " + r.sig + " " + r.sha256 + " " + file + "\n";
			result.records++;
		}
	}
	return texts;
}

static void write_text(const std::string& disc, const std::string& rel, const std::string& text)
{
	std::ofstream out(disc + "/" + rel, std::ios::binary);
	out << text;
	// Closing before the check makes a failed flush show in the stream's state as well, not only a
	// failed open or write.
	out.close();
	if (!out) fail("cannot write '" + shown(disc) + "/" + shown(rel) + "'");
}

static void write_disc(const mkdisc_options_struct& options, const std::vector<std::vector<source_file_struct>>& releases,
                       const std::string& disc, mkdisc_result_struct& result)
{
	pack_member_struct member;
	member.name = "directory.txt";
	member.mtime = time(nullptr);
	// The texts must be complete before member.size can be set, and building them writes every
	// archive and patch into the disc.
	disc_texts_struct texts = directory_text(options, releases, disc, result);
	member.size = texts.directory.size();
	fs::create_directories(disc + "/" + options.name);
	pack_text(texts.directory, member, disc + "/" + options.name + "/directory.txt.zip");
	if (options.patches) {
		write_text(disc, options.name + "/directory.patches", texts.patches);
		// The list vouches for the index, before any folder of the files: its path is no file's.
		pack_sum_struct index = pack_sum_file(disc + "/" + options.name + "/directory.patches");
		// The index's line goes right after the list's header and blank line, before the first DIR
		// line. The index must already be written so its size and SHA-256 can be taken, and the
		// list itself is written only after this.
		size_t files_from = header("SHA256").size() + 1;
		texts.sums.insert(files_from, "FILE " + std::to_string(index.size) + " " + index.sig + " " + index.sha256 + " directory.patches\n");
	}
	write_text(disc, options.name + "/directory.sha256", texts.sums);
	write_text(disc, "dvd_version.txt", header("DVD") + "VERSION " + options.name + "\n");
}

// ---------------------------------------------------------------------------------------------------
// The output folder: the disc is made in a folder beside it and takes its place when complete.

static fs::path out_folder(const std::string& out_path)
{
	// Trailing separators are stripped so that "out/" and "out" name the same folder: a path
	// ending in a separator has no filename, and has_relative_path stops the loop at a bare root.
	fs::path out(out_path);
	while (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
	std::error_code ec;
	// symlink_status looks at a link itself, so a link, even one to an empty folder, counts as
	// existing and not a folder, and it is refused.
	fs::file_status st = fs::symlink_status(out, ec);
	if (fs::exists(st) && !(fs::is_directory(st) && fs::is_empty(out, ec)))
		fail("'" + shown(out_path) + "' already exists; give a new folder or an empty one");
	// A bare name such as "disc" has no parent path, which here means the current folder.
	fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
	if (!fs::is_directory(parent, ec)) fail("the folder '" + shown(parent.string()) + "' that should hold the disc does not exist");
	return out;
}

static std::string make_staging(const fs::path& out)
{
	// The staging folder sits in the same parent as the output and is named after it with a
	// leading '.' and ".partial-", so the final rename stays within one folder.
	fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
	std::string staging = sys_make_private_folder(parent.string() + "/", "." + out.filename().string() + ".partial-", true);
	if (staging.empty()) fail("cannot create a folder beside '" + shown(out.string()) + "': " + strerror(errno));
	// The last character of the returned path is dropped; every path inside is then joined with
	// its own '/'.
	staging.pop_back();
	return staging;
}

int mkdisc_author(const mkdisc_options_struct& options, mkdisc_result_struct& result, std::string& error)
{
	result = mkdisc_result_struct();
	std::string staging;
	try {
		// Modes are tried in the order parse_args settles them: key pair, then signing an existing
		// disc when no release is given, then authoring.
		if (!options.make_key.empty()) {
			sign_make_key(options.make_key);
			return 0;
		}
		if (options.releases.empty()) {
			// In sign-only mode out_path is the existing disc, and its name and release are read
			// back from it.
			std::string name = sign_disc_name(options.out_path);
			sign_disc(options.sign_key, options.out_path, name, sign_disc_release(options.out_path, name), options.valid_days);
			return 0;
		}
		// Every check that needs no disc runs before the staging folder exists, so failures here
		// leave nothing behind: the output folder test, every release scan and the archive-name
		// clash test.
		fs::path out = out_folder(options.out_path);
		std::vector<std::vector<source_file_struct>> releases;
		for (const mkdisc_release_struct& r : options.releases) releases.push_back(scan_release(options.name, r));
		// Clashes are checked only for the last release, the only one whose copies become
		// archives.
		check_archive_names(options.name, releases.back());
		staging = make_staging(out);
		write_disc(options, releases, staging, result);
		// Signing happens inside the staging folder, with the highest release number and before
		// the rename, so the disc appears at out only once it is signed.
		if (!options.sign_key.empty()) sign_disc(options.sign_key, staging, options.name, options.releases.back().number, options.valid_days);
		std::error_code moved;
		// This overload of rename does not throw; its failure is passed to fail so that the
		// staging folder is removed below.
		fs::rename(staging, out, moved);
		if (moved) fail("cannot move the disc to '" + shown(options.out_path) + "': " + moved.message());
		return 0;
	} catch (const std::exception& e) {
		// The message may name files by their staging path, and the loop below replaces each
		// occurrence with out_path, resuming the search after the text just put in.
		error = e.what();
		// When staging is empty, nothing was created and the message names no staging path.
		if (staging.empty()) return 1;
		// the staging folder goes away, so a message names the place in the disc
		for (size_t at = error.find(staging); at != std::string::npos; at = error.find(staging, at + options.out_path.size()))
			error.replace(at, staging.size(), options.out_path);
		std::error_code ec;
		// remove_all reports through ec instead of throwing, so a failure to clean up does not
		// replace the first error.
		fs::remove_all(staging, ec);
		return 1;
	}
}
