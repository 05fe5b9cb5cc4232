// Archives as today's tools write them (Info-ZIP zip, python3's zipfile, bsdtar, 7z and the authoring
// tool), each either installed byte for byte or refused with a reason a user can act on, the old file
// left as it was; damaged archives of our own making; files over 4 GiB; what the updater says when a
// server sends a bad archive.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include <zlib.h>

#include "archive_fixture.h"
#include "io/files.h"
#include "io/archive_read.h"
#include "io/p7z.h"
#include "io/zip.h"
#include "io_fixture.h"
#include "support/disc_fixture.h"
#include "support/nginx_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

namespace {

using names = std::vector<std::string>;
using extract_fn = int (*)(const std::string&, const std::string&, const one_file_struct&);

// Words of a few letters: every method packs them, none to nothing.
std::string words(size_t size)
{
	std::string s;
	unsigned x = 12345;
	while (s.size() < size) {
		x = x * 1103515245 + 12345;
		s += std::string(2 + (x >> 16) % 7, char('a' + (x >> 8) % 26)) + (x % 5 ? " " : "\n");
	}
	s.resize(size);
	return s;
}

struct tool_case_struct {
	const char* what;
	std::string make;  // shell command in src/, packing the file into ../a.zip or ../a.7z
	int code;          // 0: installs
	const char* words; // what the reason says
};

class tool_archive_test : public io_test {
protected:
	const std::string content = words(300000);

	names tree(const std::string& rel) { return folder_tree(box, rel); }
	// Unpacks `archive` over an old out/`name` and checks the outcome: installed byte for byte (`code`
	// 0), or refused with `code` and a reason naming the archive and holding `words`, the old file kept.
	void expect_outcome(const std::string& archive, const std::string& name, const std::string& data, int code,
	                    const std::string& words)
	{
		fs::remove_all(box.path("out"));
		box.write("out/" + name, "old");
		bool is_7z = archive.size() > 3 && archive.compare(archive.size() - 3, 3, ".7z") == 0;
		extract_fn extract = is_7z ? p7z_to_one_file : zip_to_one_file;
		int got = extract(box.path(archive), box.path("out/"), {name, md5_of(data), 0});
		std::string reason = archive_failure_reason(got);
		EXPECT_EQ(got, code) << reason;
		EXPECT_TRUE(box.read("out/" + name) == (code ? "old" : data));
		EXPECT_EQ(tree("out"), names{name}); // nothing written beside it
		if (code) {
			std::string said = std::string("The ") + (is_7z ? "7z" : "zip") + " archive '" + archive + "' ";
			EXPECT_EQ(reason.find(said), 0u) << reason;
			EXPECT_NE(reason.find(words), std::string::npos) << reason;
		}
	}
	// Packs `name` anew in src/ by each case's command, and checks the outcome on the archive it wrote.
	template <size_t n> void expect_cases(const tool_case_struct (&cases)[n], const std::string& name = "f.bin")
	{
		for (const tool_case_struct& c : cases) {
			SCOPED_TRACE(c.what);
			for (const char* rel : {"src", "a.zip", "a.7z"}) fs::remove_all(box.path(rel));
			box.write("src/" + name, content);
			run_in(box, "src", c.make);
			expect_outcome(box.exists("a.7z") ? "a.7z" : "a.zip", name, content, c.code, c.words);
		}
	}
};

// A zip of f.bin packed by the zstd program: no tool installed here writes zstd into a zip, so
// python3 puts the program's frame in as the entry's data, under the method's number (93).
const std::string zstd_zip = R"py(python3 -c "
import struct, subprocess, zlib
data = open('f.bin', 'rb').read()
packed = subprocess.run(['zstd', '-q', '-c'], input=data, capture_output=True, check=True).stdout
head = struct.pack('<HHHHHIII', 63, 0, 93, 0, 0x21, zlib.crc32(data), len(packed), len(data))
local = b'PK\x03\x04' + head + struct.pack('<HH', 5, 0) + b'f.bin'
central = b'PK\x01\x02' + struct.pack('<H', 63) + head + struct.pack('<HHHHHII', 5, 0, 0, 0, 0, 0, 0) + b'f.bin'
end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
open('../a.zip', 'wb').write(local + packed + central + end)")py";

std::string pyzip(const std::string& method, const std::string& open = "f.write('f.bin')")
{
	return "python3 -c \"import zipfile as z; f = z.ZipFile('../a.zip', 'w', z." + method + "); " + open + "; f.close()\"";
}

TEST_F(tool_archive_test, zips_of_every_common_tool_and_method)
{
	const std::string encrypted = "is encrypted";
	const tool_case_struct cases[] = {
		{"Info-ZIP store", "zip -q -0 ../a.zip f.bin", 0, ""},
		{"Info-ZIP deflate", "zip -q -9 ../a.zip f.bin", 0, ""},
		{"Info-ZIP bzip2", "zip -q -Z bzip2 ../a.zip f.bin", 0, ""},
		{"Info-ZIP zip64", "zip -q -fz ../a.zip f.bin", 0, ""},
		{"Info-ZIP from a pipe", "cat f.bin | zip -q -fz ../a.zip - && printf '@ -\\n@=f.bin\\n' | zipnote -w ../a.zip", 0, ""},
		{"Info-ZIP encrypted", "zip -q -P secret ../a.zip f.bin", err_archive_encrypted, "is encrypted"},
		{"python store", pyzip("ZIP_STORED"), 0, ""},
		{"python deflate", pyzip("ZIP_DEFLATED"), 0, ""},
		{"python bzip2", pyzip("ZIP_BZIP2"), 0, ""},
		{"python LZMA", pyzip("ZIP_LZMA"), 0, ""},
		{"python zip64", pyzip("ZIP_DEFLATED", "f.open('f.bin', 'w', force_zip64=True).write(open('f.bin', 'rb').read())"),
		 0, ""},
		{"bsdtar deflate", "bsdtar --format zip -cf ../a.zip f.bin", 0, ""},
		{"bsdtar store", "bsdtar --format zip --options zip:compression=store -cf ../a.zip f.bin", 0, ""},
		{"7z store", "7z a -bd -tzip -mm=Copy ../a.zip f.bin", 0, ""},
		{"7z deflate", "7z a -bd -tzip -mm=Deflate ../a.zip f.bin", 0, ""},
		{"7z bzip2", "7z a -bd -tzip -mm=BZip2 ../a.zip f.bin", 0, ""},
		{"7z LZMA", "7z a -bd -tzip -mm=LZMA ../a.zip f.bin", 0, ""},
		{"7z xz", "7z a -bd -tzip -mm=XZ ../a.zip f.bin", 0, ""},
		{"7z PPMd", "7z a -bd -tzip -mm=PPMd ../a.zip f.bin", 0, ""},
		{"zstd", zstd_zip, 0, ""},
		{"7z Deflate64", "7z a -bd -tzip -mm=Deflate64 ../a.zip f.bin", err_archive_method,
		 "uses the compression method Deflate64, which this installer does not read"},
		{"7z ZipCrypto", "7z a -bd -tzip -pabc ../a.zip f.bin", err_archive_encrypted, encrypted.c_str()},
		{"7z AES-256", "7z a -bd -tzip -mem=AES256 -pabc ../a.zip f.bin", err_archive_encrypted, encrypted.c_str()},
	};
	expect_cases(cases);
}

TEST_F(tool_archive_test, sevenzips_of_every_method_and_filter_the_reader_has)
{
	const tool_case_struct cases[] = {
		{"LZMA", "7z a -bd -m0=LZMA ../a.7z f.bin", 0, ""},
		{"LZMA2, plain header", "7z a -bd -m0=LZMA2 -mhc=off ../a.7z f.bin", 0, ""},
		{"PPMd", "7z a -bd -m0=PPMd ../a.7z f.bin", 0, ""},
		{"BZip2", "7z a -bd -m0=BZip2 ../a.7z f.bin", 0, ""},
		{"Deflate", "7z a -bd -m0=Deflate ../a.7z f.bin", 0, ""},
		{"Copy", "7z a -bd -m0=Copy ../a.7z f.bin", 0, ""},
		{"BCJ", "7z a -bd -mf=BCJ ../a.7z f.bin", 0, ""},
		{"BCJ2", "7z a -bd -mf=BCJ2 ../a.7z f.bin", 0, ""},
		{"ARM", "7z a -bd -mf=ARM ../a.7z f.bin", 0, ""},
		{"ARMT", "7z a -bd -mf=ARMT ../a.7z f.bin", 0, ""},
		{"PPC", "7z a -bd -mf=PPC ../a.7z f.bin", 0, ""},
		{"SPARC", "7z a -bd -mf=SPARC ../a.7z f.bin", 0, ""},
		{"IA64", "7z a -bd -mf=IA64 ../a.7z f.bin", 0, ""},
		{"Delta", "7z a -bd -mf=Delta:4 ../a.7z f.bin", 0, ""},
		{"bsdtar", "bsdtar --format 7zip -cf ../a.7z f.bin", 0, ""},
		{"bsdtar LZMA1 as the authoring tool writes",
		 "bsdtar --format 7zip --options 7zip:compression=lzma1 -cf ../a.7z f.bin", 0, ""},
		{"bsdtar PPMd", "bsdtar --format 7zip --options 7zip:compression=ppmd -cf ../a.7z f.bin", 0, ""},
		{"Deflate64", "7z a -bd -m0=Deflate64 ../a.7z f.bin", err_archive_method,
		 "uses the compression method Deflate64, which this installer does not read"},
		{"encrypted data", "7z a -bd -pabc ../a.7z f.bin", err_archive_encrypted, "is encrypted"},
		{"encrypted header", "7z a -bd -pabc -mhe=on ../a.7z f.bin", err_archive_encrypted, "is encrypted"},
	};
	expect_cases(cases);
	box.write("src/f.bin", content);
	// Filters that newer readers have: read where the library has them, else refused by name.
	for (const char* filter : {"ARM64", "RISCV"}) {
		SCOPED_TRACE(filter);
		fs::remove(box.path("a.7z"));
		run_in(box, "src", std::string("7z a -bd -mf=") + filter + " ../a.7z f.bin");
		box.write("out/f.bin", "old");
		int code = p7z_to_one_file(box.path("a.7z"), box.path("out/"), {"f.bin", md5_of(content), 0});
		if (code == 0) {
			EXPECT_TRUE(box.read("out/f.bin") == content);
		} else {
			expect_outcome("a.7z", "f.bin", content, err_archive_method,
			               std::string("uses the compression method ") + (filter[0] == 'A' ? "ARM64" : "RISC-V"));
		}
	}
}

// A damage done to an archive a tool wrote, and what the refusal must say.
struct damage_struct {
	const char* what;
	const char* make; // in src/, packing f.bin into ../a.zip or ../a.7z
	const char* archive;
	void (*damage)(std::string& a, const std::string& content);
	int code;
	const char* words;
};

void flip_content_byte(std::string& a, const std::string& content)
{
	size_t at = a.find(content.substr(1000, 40)); // stored: the file's bytes stand in the archive
	a[at] = char(a[at] ^ 1);
}

void halve(std::string& a, const std::string&) { a.resize(a.size() / 2); }

// Overwrites packed data past its first bytes, where every decoder finds it cannot go on.
void scramble_packed(std::string& a, const std::string&)
{
	for (size_t i = 200; i < 1200; ++i) a[i] = char(i * 37);
}

void break_directory(std::string& a, const std::string&) { a[a.rfind("PK\1\2") + 3] = 9; }

void break_7z_header(std::string& a, const std::string&) { a[a.size() - 10] = char(a[a.size() - 10] ^ 0x55); }

void not_an_archive(std::string& a, const std::string&) { a = "<html><body>503 Service Unavailable</body></html>"; }

// Makes the LZMA entry of a zip ask for a dictionary of 1 GiB (its properties lead the entry's data).
void ask_for_a_gib(std::string& a, const std::string&)
{
	size_t data = 30 + (unsigned char)a[26] + ((unsigned char)a[27] << 8) + (unsigned char)a[28] + ((unsigned char)a[29] << 8);
	a.replace(data + 5, 4, std::string("\0\0\0\x40", 4)); // 0x40000000, little-endian
}

TEST_F(tool_archive_test, damaged_archives_say_which_check_failed)
{
	const damage_struct cases[] = {
		{"zip: CRC", "zip -q -0 ../a.zip f.bin", "a.zip", flip_content_byte, err_archive_crc, "is damaged: the CRC check of 'f.bin' failed"},
		{"7z: CRC", "7z a -bd -mx0 ../a.7z f.bin", "a.7z", flip_content_byte, err_archive_crc, "is damaged: the CRC check of 'f.bin' failed"},
		{"zip: truncated", "zip -q ../a.zip f.bin", "a.zip", halve, err_archive_truncated, "is damaged: it is truncated"},
		{"7z: truncated", "7z a -bd ../a.7z f.bin", "a.7z", halve, err_archive_truncated, "is damaged: it is truncated"},
		{"zip: packed data", "zip -q ../a.zip f.bin", "a.zip", scramble_packed, err_archive_data, "is damaged: the packed data of 'f.bin' cannot be decoded"},
		{"7z: packed data", "7z a -bd ../a.7z f.bin", "a.7z", scramble_packed, err_archive_data, "is damaged: the packed data of 'f.bin' cannot be decoded"},
		{"zip: directory", "zip -q ../a.zip f.bin", "a.zip", break_directory, err_archive_header, "is damaged: its directory cannot be read"},
		{"7z: header", "7z a -bd -mhc=off ../a.7z f.bin", "a.7z", break_7z_header, err_archive_crc, "is damaged: the CRC check of its header failed"},
		{"zip: an error page", "zip -q ../a.zip f.bin", "a.zip", not_an_archive, 20001, "is not a zip archive"},
		{"7z: an error page", "7z a -bd ../a.7z f.bin", "a.7z", not_an_archive, 20001, "is not a 7z archive"},
		{"zip: a dictionary of 1 GiB", "7z a -bd -tzip -mm=LZMA ../a.zip f.bin", "a.zip", ask_for_a_gib, err_decoder_memory,
		 "needs 1024 MiB of memory to unpack, more than the 256 MiB this installer allows"},
	};
	box.write("src/f.bin", content);
	for (const damage_struct& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(box.path(c.archive));
		run_in(box, "src", c.make);
		std::string a = box.read(c.archive);
		c.damage(a, content);
		box.write(c.archive, a);
		expect_outcome(c.archive, "f.bin", content, c.code, c.words);
		EXPECT_TRUE(archive_is_bad(c.code));
	}
}

TEST_F(tool_archive_test, each_wrong_content_is_named)
{
	const tool_case_struct cases[] = {
		{"more than one entry", "echo x > g.bin && zip -q ../a.zip f.bin g.bin", err_not_one_file, "holds 2 entries, not only the file 'f.bin'"},
		{"a link", "ln -s f.bin l.bin && zip -q -y ../a.zip l.bin", err_archive_link, "holds a link 'l.bin' where the file 'f.bin' should be"},
		{"a folder", "mkdir -p d && zip -q ../a.zip d", err_archive_folder, "holds a folder 'd/' where the file 'f.bin' should be"},
		{"another name", "cp f.bin g.bin && zip -q ../a.zip g.bin", err_archive_name, "holds 'g.bin' in place of 'f.bin'"},
		{"no file", "python3 -c \"import zipfile; zipfile.ZipFile('../a.zip', 'w').close()\"", err_not_one_file,
		 "holds no file, where it should hold 'f.bin'"},
	};
	expect_cases(cases);
	// Larger than the directory file allows: both sizes are said.
	run_in(box, "src", "zip -q ../a.zip f.bin");
	box.write("out/f.bin", "old");
	EXPECT_EQ(zip_to_one_file(box.path("a.zip"), box.path("out/"), {"f.bin", "", 1000}), err_file_too_large);
	EXPECT_EQ(archive_failure_reason(err_file_too_large),
	          "The zip archive 'a.zip' holds 'f.bin' of 300000 bytes, more than the 1000 the directory file allows");
	EXPECT_EQ(box.read("out/f.bin"), "old");
}

// The 7z reader stops at an archive-properties record, which 7-Zip reads: the archive is handed to it
// without one.
TEST_F(tool_archive_test, a_7z_with_archive_properties_installs)
{
	box.write("src/f.bin", content);
	run_in(box, "src", "7z a -bd -mhc=off ../a.7z f.bin");
	std::string a = box.read("a.7z");
	auto le = [&](size_t at) {
		uint64_t v = 0;
		for (int i = 7; i >= 0; --i) v = v << 8 | (unsigned char)a[at + i];
		return v;
	};
	auto put = [&](size_t at, uint64_t v, int n) {
		for (int i = 0; i < n; ++i) a[at + i] = char(v >> (8 * i));
	};
	size_t header = 32 + le(12);
	ASSERT_EQ(a[header], 0x01);
	// Two properties of 3 and 0 bytes after the header's id, then their end.
	a.insert(header + 1, std::string("\x02\x21\x03" "abc" "\x22\x00\x00", 9));
	uint64_t size = a.size() - header;
	put(20, size, 8);
	put(28, crc32(0, (const Bytef*)a.data() + header, uInt(size)), 4);
	put(8, crc32(0, (const Bytef*)a.data() + 12, 20), 4);
	box.write("a.7z", a);
	expect_outcome("a.7z", "f.bin", content, 0, "");
}

TEST_F(tool_archive_test, names_outside_ascii_are_matched_as_utf8)
{
	const std::string name = "Zürich Flughafen é ß.dsf";
	const std::string q = shell_quote(name);
	const tool_case_struct cases[] = {
		{"7z", "7z a -bd ../a.7z " + q, 0, ""},
		{"bsdtar 7z, as the authoring tool writes", "bsdtar --format 7zip -cf ../a.7z " + q, 0, ""},
		{"python zip", pyzip("ZIP_DEFLATED", "f.write('" + name + "')"), 0, ""},
		{"Info-ZIP", "LC_ALL=C.UTF-8 zip -q ../a.zip " + q, 0, ""},
		{"bsdtar zip", "bsdtar --format zip -cf ../a.zip " + q, 0, ""},
	};
	expect_cases(cases, name);
}

// In a death test: the child may not use more than 1 GB of address space.
void limit_memory()
{
#if !defined(__SANITIZE_ADDRESS__) // its own mappings need more address space than the limit leaves
	rlimit lim{1LL << 30, 1LL << 30};
	setrlimit(RLIMIT_AS, &lim);
#endif
}

// A file of 4 GiB and 1 MiB (sparse, so quick to make and to pack) through the authoring tool's zip
// and 7z's own: installed whole, its MD5 checked on the way, in a process of at most 1 GB.
TEST_F(tool_archive_test, a_file_over_4_gib_installs_from_a_zip_and_a_7z_with_memory_bounded)
{
	const uint64_t size = (4ull << 30) + (1 << 20);
	run_in(box, "", "mkdir -p rel src && truncate -s " + std::to_string(size) + " rel/big.bin && ln rel/big.bin src/big.bin");
	std::string sig = shell_output("md5sum " + shell_quote(box.path("rel/big.bin"))).substr(0, 32);
	run_in(box, "", shell_quote(program_path("tools/mkdisc/velmora-mkdisc")) + " --name V --release 1=rel disc");
	run_in(box, "src", "7z a -bd -mx1 ../big.7z big.bin");
	fs::remove(box.path("rel/big.bin"));
	fs::remove(box.path("src/big.bin"));
	struct {
		const char* archive;
		extract_fn extract;
	} kinds[] = {{"disc/V/V/big.bin.zip", zip_to_one_file}, {"big.7z", p7z_to_one_file}};
	for (auto& k : kinds) {
		SCOPED_TRACE(k.archive);
		fs::remove_all(box.path("out"));
		box.write("out/big.bin", "old");
		std::string archive = box.path(k.archive), out = box.path("out/");
		EXPECT_EXIT((limit_memory(), exit(k.extract(archive, out, {"big.bin", sig, size}) ? 1 : 0)), ExitedWithCode(0), "");
		EXPECT_EQ(fs::file_size(box.path("out/big.bin")), size);
		fs::remove_all(box.path("out"));
	}
}

// The updater against a mirror that sends a damaged archive: its screen says so, and asks another
// server, instead of blaming the connection.
TEST_F(tool_archive_test, the_updater_says_a_server_sent_a_damaged_archive)
{
	box.write("rel/a.txt", "alpha");
	box.write("rel/b.txt", content);
	run_in(box, "", shell_quote(program_path("tools/mkdisc/velmora-mkdisc")) + " --name V --release 1=rel disc");
	nginx_fixture web;
	// A mirror holds what the disc holds in its installation's folder, and the marker file.
	web.put("one/dvd_version.txt", read_file(box.path("disc/dvd_version.txt")));
	for (auto& e : fs::recursive_directory_iterator(box.path("disc/V")))
		if (e.is_regular_file()) web.put("one/" + fs::relative(e.path(), box.path("disc/V")).string(), read_file(e.path()));
	std::string damaged = read_file(box.path("disc/V/V/b.txt.zip"));
	damaged.resize(damaged.size() / 2);
	web.put("one/V/b.txt.zip", damaged);
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /one/ One\n");
	unsetenv("DISPLAY");
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--allow-unsigned", "--retries=2", "--servers=" + box.path("servers.txt"), box.path("dest/V")},
	                          box.path("out.txt"));
	EXPECT_EQ(wait_program(pid, 120), 5);
	std::string out = box.read("out.txt");
	EXPECT_NE(out.find("The server at " + web.server() + " sent a bad archive of '/one/V/b.txt.zip':"), std::string::npos) << out;
	EXPECT_NE(out.find("The zip archive 'b.txt.zip' is damaged: it is truncated."), std::string::npos) << out;
	EXPECT_NE(out.find("I am asking another server for it now..."), std::string::npos) << out;
	EXPECT_EQ(out.find("internet connection"), std::string::npos) << out;
	EXPECT_EQ(read_file(box.path("dest/V/a.txt")), "alpha");
}

} // namespace
