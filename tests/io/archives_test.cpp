// Zip and 7z extraction, with archives made by the real zip and 7z programs, and file signatures.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "archive_fixture.h"
#include "io/files.h"
#include "io/archive_read.h"
#include "io/md5.h"
#include "io/p7z.h"
#include "io/p7z_header.h"
#include "io/zip.h"
#include "io/zip_stream.h"
#include "io_fixture.h"
#include "support/disc_fixture.h"

namespace fs = std::filesystem;
using ::testing::ExitedWithCode;

using names = std::vector<std::string>;

class archive_test : public io_test {
protected:
	names tree(const std::string& rel) { return folder_tree(box, rel); }
	// Replaces every occurrence of `from` in the sandbox file `rel` by `to`, of the same length.
	void patch(const std::string& rel, const std::string& from, const std::string& to)
	{
		std::string data = box.read(rel);
		for (size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + 1))
			data.replace(at, to.size(), to);
		box.write(rel, data);
	}
	// Text that deflates well but is not all the same byte.
	static std::string pattern(size_t size)
	{
		std::string s(size, ' ');
		for (size_t i = 0; i < size; ++i) s[i] = char('a' + (i * 7 + i / 1000) % 26);
		return s;
	}
};

// In a death test: ends the child with 0 when `rc` is the expected code, printing it otherwise.
static void exit_if(int rc, int expected)
{
	fprintf(stderr, "result %d\n", rc);
	exit(rc == expected ? 0 : 1);
}

// In a death test: files of the child may not grow beyond 1000 bytes (writes then fail with EFBIG).
static void limit_file_size()
{
	signal(SIGXFSZ, SIG_IGN);
	rlimit lim{1000, 1000};
	setrlimit(RLIMIT_FSIZE, &lim);
}

// In a death test: the child may not use more than 1 GB of address space.
static void limit_memory()
{
#if !defined(__SANITIZE_ADDRESS__) // its own mappings need more address space than the limit leaves
	rlimit lim{1LL << 30, 1LL << 30};
	setrlimit(RLIMIT_AS, &lim);
#endif
}

using zip_extraction = archive_test;

TEST_F(zip_extraction, folders_files_and_skipped_resource_forks)
{
	box.write("src/A/b.txt", "hello");
	box.write("src/A/empty.txt", "");
	box.write("src/__MACOSX/A/._b.txt", "fork");
	run_in(box, "src", "zip -q -r ../a.zip A __MACOSX");
	fs::create_directory(box.path("out"));

	EXPECT_EQ(zip_to_file(box.path("a.zip"), box.path("out/")), 0);
	EXPECT_EQ(tree("out"), (names{"A/", "A/b.txt", "A/empty.txt"}));
	EXPECT_EQ(box.read("out/A/b.txt"), "hello");

	// Again over the files just written: they are replaced, the existing folder is no error.
	box.write("out/A/b.txt", "old");
	EXPECT_EQ(unlock_file(box.path("out/A/b.txt")), 0);
	EXPECT_EQ(zip_to_file(box.path("a.zip"), box.path("out/")), 0);
	EXPECT_EQ(box.read("out/A/b.txt"), "hello");
	EXPECT_EQ(tree("out"), (names{"A/", "A/b.txt", "A/empty.txt"}));
}

TEST_F(zip_extraction, entry_without_folder_entry_needs_its_folder)
{
	box.write("src/B/c.txt", "c");
	box.write("src/L/target.txt", "t");
	run_in(box, "src/L", "ln -s target.txt link");
	run_in(box, "src", "zip -q -D -y ../b.zip B/c.txt L/link L/target.txt");
	fs::create_directory(box.path("out"));

	EXPECT_EQ(zip_to_file(box.path("b.zip"), box.path("out/")), ENOENT);
	std::string log = log_text();
	EXPECT_NE(log.find("UNZIP zip_to_file failed with err=2\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Zip to file failed with error err = 2. file = "), std::string::npos) << log;
	EXPECT_NE(log.find("zip_file=" + box.path("b.zip") + ", out_directory=" + box.path("out/") + "."),
	          std::string::npos);

	// With the folders in place; the symbolic link is skipped.
	fs::create_directories(box.path("out/B"));
	fs::create_directories(box.path("out/L"));
	EXPECT_EQ(zip_to_file(box.path("b.zip"), box.path("out/")), 0);
	EXPECT_EQ(tree("out"), (names{"B/", "B/c.txt", "L/", "L/target.txt"}));
}

TEST_F(zip_extraction, unreadable_archives)
{
	box.write("junk.zip", "this is not a zip archive at all");
	for (const char* rel : {"missing.zip", "junk.zip"}) {
		EXPECT_EQ(zip_to_file(box.path(rel), box.path("")), 20001) << rel;
		std::string log = log_text();
		EXPECT_NE(log.find("OK I am about to report that I could not open a zip file for extraction!\n"
		                   "That incoming file is " + box.path(rel) + "\nIn c-form, it is " + box.path(rel) +
		                   "\nThe size is " + std::to_string(box.path(rel).size()) + "\n"),
		          std::string::npos)
			<< log;
	}
}

TEST_F(zip_extraction, entries_leaving_the_folder_are_refused)
{
	box.write("src/in/first.txt", "1");
	box.write("src/up.txt", "up");
	box.write("src/in/Qabs.txt", "abs");
	box.write("src/in/last.txt", "3");
	run_in(box, "src/in", "zip -q ../../up.zip first.txt ../up.txt last.txt");
	run_in(box, "src/in", "zip -q ../../abs.zip first.txt Qabs.txt last.txt");
	patch("abs.zip", "Qabs.txt", "/abs.txt");

	for (const char* archive : {"up.zip", "abs.zip"}) {
		fs::remove_all(box.path("out"));
		fs::create_directories(box.path("out/in"));
		EXPECT_EQ(zip_to_file(box.path(archive), box.path("out/in/")), 20002) << archive;
		// The entry before is written; the refused one and everything after are not.
		EXPECT_EQ(tree("out"), (names{"in/", "in/first.txt"})) << archive;
	}
	EXPECT_FALSE(box.exists("up.txt") || box.exists("out/up.txt") || box.exists("abs.txt"));
}

// Sets the uncompressed size of the only entry, in its local header and in the central directory.
static void set_entry_size(std::string& zip, uint32_t size)
{
	auto put32 = [&](size_t at) {
		for (int i = 0; i < 4; ++i) zip[at + i] = char(size >> (8 * i));
	};
	size_t end_record = zip.size() - 22;
	size_t central = (unsigned char)zip[end_record + 16] | (unsigned char)zip[end_record + 17] << 8 |
	                 (unsigned char)zip[end_record + 18] << 16 | (size_t)(unsigned char)zip[end_record + 19] << 24;
	put32(22);
	put32(central + 24);
}

TEST_F(zip_extraction, entries_stream_through_a_bounded_buffer_and_must_match_their_size)
{
	std::string content = pattern(3000000);
	box.write("src/big.txt", content);
	run_in(box, "src", "zip -q ../big.zip big.txt");
	fs::create_directory(box.path("out"));
	EXPECT_EQ(zip_to_file(box.path("big.zip"), box.path("out/")), 0);
	EXPECT_TRUE(box.read("out/big.txt") == content);

	// A header that claims more, or less, than the entry holds.
	for (uint32_t claimed : {2999999u, 0u, 0xfffffff0u}) {
		std::string zip = box.read("big.zip");
		set_entry_size(zip, claimed);
		box.write("lying.zip", zip);
		fs::remove_all(box.path("out"));
		fs::create_directory(box.path("out"));
		EXPECT_NE(zip_to_file(box.path("lying.zip"), box.path("out/")), 0) << claimed;
		EXPECT_EQ(tree("out"), names{}) << claimed;
	}
	// The claimed 4 GB are never allocated.
	EXPECT_EXIT((limit_memory(), exit_if(zip_to_file(box.path("lying.zip"), box.path("out/")), err_archive_header)),
	            ExitedWithCode(0), "");
}

using p7z_extraction = archive_test;

TEST_F(p7z_extraction, items_go_into_existing_folders_only)
{
	box.write("src/G/a.txt", pattern(70000));
	box.write("src/G/sub/b.txt", "bee");
	box.write("src/G/e.txt", "");
	run_in(box, "src", "7z a -bd ../g.7z G");

	fs::create_directories(box.path("out/G"));
	EXPECT_EQ(p7z_to_file(box.path("g.7z"), box.path("out/")), ENOENT);

	fs::create_directories(box.path("out/G/sub"));
	box.write("out/G/sub/b.txt", "old");
	EXPECT_EQ(p7z_to_file(box.path("g.7z"), box.path("out/")), 0);
	EXPECT_EQ(tree("out"), (names{"G/", "G/a.txt", "G/e.txt", "G/sub/", "G/sub/b.txt"}));
	EXPECT_TRUE(box.read("out/G/a.txt") == pattern(70000));
	EXPECT_EQ(box.read("out/G/sub/b.txt"), "bee");
	EXPECT_EQ(box.read("out/G/e.txt"), "");
}

TEST_F(p7z_extraction, unreadable_archives)
{
	box.write("junk.7z", "this is not a 7z archive at all");
	EXPECT_EQ(p7z_to_file(box.path("missing.7z"), box.path("")), ENOENT);
	EXPECT_EQ(p7z_to_file(box.path("junk.7z"), box.path("")), 20001);
}

TEST_F(p7z_extraction, links_and_names_leaving_the_folder_are_refused)
{
	box.write("src/in/up.txt", "up");
	box.write("src/in/deep/x.txt", "x");
	run_in(box, "src/in/deep", "ln -s /etc/passwd link && 7z a -bd -snl ../../../link.7z link");
	run_in(box, "src/in/deep", "7z a -bd -spf ../../../up.7z ../up.txt");
	run_in(box, "src/in/deep", "7z a -bd -spf ../../../abs.7z " + shell_quote(box.path("src/in/up.txt")));

	for (const char* archive : {"link.7z", "up.7z", "abs.7z"}) {
		fs::remove_all(box.path("out"));
		fs::create_directories(box.path("out/in"));
		EXPECT_EQ(p7z_to_file(box.path(archive), box.path("out/in/")), 20001) << archive;
		EXPECT_EQ(tree("out"), (names{"in/"})) << archive;
	}
	EXPECT_FALSE(box.exists("out/up.txt"));
}

// Makes the first coder whose properties begin with `coder` in the header of a 7z archive ask for
// `memory` bytes (LZMA: the dictionary; LZMA2: its size code), and puts the checksums right again so
// that only the size it asks for is wrong.
static bool ask_for_memory(std::string& a, const std::string& coder, uint32_t memory)
{
	auto le = [&](size_t at, int n) {
		uint64_t v = 0;
		for (int i = 0; i < n; ++i) v |= uint64_t((unsigned char)a[at + i]) << (8 * i);
		return v;
	};
	auto put32 = [&](size_t at, uint32_t v) {
		for (int i = 0; i < 4; ++i) a[at + i] = char(v >> (8 * i));
	};
	size_t header = 32 + le(12, 8), size = le(20, 8);
	size_t at = a.find(coder, header);
	if (at == std::string::npos || at >= header + size) return false;
	if (coder.size() == 3) a[at + 3] = char(memory); // LZMA2: one size code
	else put32(at + coder.size() + 1, memory);      // LZMA: after the lc/lp/pb byte
	put32(28, uint32_t(crc32(0, (const Bytef*)a.data() + header, uInt(size))));
	put32(8, uint32_t(crc32(0, (const Bytef*)a.data() + 12, 20)));
	return true;
}

TEST_F(p7z_extraction, an_archive_asking_the_decoder_for_too_much_memory_is_refused)
{
	const std::string lzma("\x23\x03\x01\x01\x05", 5), lzma2("\x21\x21\x01", 3);
	struct {
		const char* what;
		const char* options; // and what to pack: a header is packed only when that pays
		std::string coder;
		uint32_t memory; // 0: left as packed
		int code;
	} cases[] = {
		{"plain header, LZMA as packed", "-mhc=off -m0=lzma f.txt", lzma, 0, 0},
		{"plain header, LZMA2 as packed", "-mhc=off -m0=lzma2 f.txt", lzma2, 0, 0},
		{"plain header, LZMA within the bound", "-mhc=off -m0=lzma f.txt", lzma, 64u << 20, 0},
		{"plain header, LZMA asks for 4 GB", "-mhc=off -m0=lzma f.txt", lzma, 0xFFFFFFFFu, err_decoder_memory},
		{"plain header, LZMA2 asks for 3 GB", "-mhc=off -m0=lzma2 f.txt", lzma2, 39, err_decoder_memory},
		{"packed header as packed", "-mhc=on many", lzma, 0, 0},
		{"packed header, its coder asks for 4 GB", "-mhc=on many", lzma, 0xFFFFFFFFu, err_decoder_memory},
	};
	box.write("src/f.txt", pattern(10000));
	for (int i = 0; i < 30; ++i) box.write("src/many/file with a long name " + std::to_string(i), std::to_string(i));
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove(box.path("a.7z"));
		run_in(box, "src", std::string("7z a -bd ../a.7z ") + c.options);
		std::string data = box.read("a.7z");
		if (c.memory) {
			ASSERT_TRUE(ask_for_memory(data, c.coder, c.memory));
		}
		box.write("a.7z", data);
		fs::remove_all(box.path("out"));
		fs::create_directories(box.path("out/many"));
		EXPECT_EQ(p7z_check_header(box.path("a.7z")), c.code);
		// An intact archive that asks for too much is said to be that, with both amounts, not damaged.
		if (c.code) {
			EXPECT_NE(archive_failure_reason(c.code).find(" MiB of memory to unpack, more than the 256 MiB this installer allows"),
			          std::string::npos)
				<< archive_failure_reason(c.code);
		}
		// Whatever the machine would grant, the decoder is not asked: the refusal comes first.
		EXPECT_EXIT((limit_memory(), exit_if(p7z_to_file(box.path("a.7z"), box.path("out/")), c.code)), ExitedWithCode(0), "");
		EXPECT_EQ(fs::exists(box.path("out/f.txt")) || fs::exists(box.path("out/many/file with a long name 0")), c.code == 0);
	}
}

// Either archive kind replaces a file only with a complete, checked copy.
using replace_on_success = archive_test;

struct archive_kind_struct {
	const char* name;
	const char* pack;       // packs src/big.txt into ../big.<ext>
	const char* extension;
	int (*extract)(const std::string&, const std::string&);
	size_t damage_at;       // where flipping 20 bytes damages the packed data
} const archive_kinds[] = {
	{"zip", "zip -q ../big.zip big.txt", ".zip", zip_to_file, 200},
	{"7z", "7z a -bd ../big.7z big.txt", ".7z", p7z_to_file, 100},
};

TEST_F(replace_on_success, failed_write_keeps_the_old_file)
{
	for (const archive_kind_struct& k : archive_kinds) {
		fs::remove_all(box.path("src"));
		box.write("src/big.txt", pattern(5000));
		run_in(box, "src", k.pack);
		box.write("out/big.txt", "old");
		std::string archive = box.path(std::string("big") + k.extension);

		EXPECT_EXIT((limit_file_size(), exit_if(k.extract(archive, box.path("out/")), EFBIG)), ExitedWithCode(0), "")
			<< k.name;
		EXPECT_EQ(box.read("out/big.txt"), "old") << k.name;
		EXPECT_EQ(tree("out"), (names{"big.txt"})) << k.name;
	}
}

TEST_F(replace_on_success, damaged_entry_keeps_the_old_file)
{
	for (const archive_kind_struct& k : archive_kinds) {
		fs::remove_all(box.path("src"));
		box.write("src/big.txt", pattern(200000));
		run_in(box, "src", k.pack);
		std::string data = box.read(std::string("big") + k.extension);
		for (size_t i = k.damage_at; i < k.damage_at + 20; ++i) data[i] = char(~data[i]);
		box.write(std::string("bad") + k.extension, data);
		box.write("out/big.txt", "old");

		EXPECT_NE(k.extract(box.path(std::string("bad") + k.extension), box.path("out/")), 0) << k.name;
		EXPECT_EQ(box.read("out/big.txt"), "old") << k.name;
		EXPECT_EQ(tree("out"), (names{"big.txt"})) << k.name;
	}
}

// A per-file archive replaces its file only with the one file it is made for, checked on the way.
using one_file_archive = archive_test;

struct one_file_packer_struct {
	const char* name;
	const char* extension;
	const char* pack;  // packs the names that follow it in src into ../a.<ext>, links as links
	const char* store; // the same, without compression
	int (*extract)(const std::string&, const std::string&, const one_file_struct&);
} const one_file_packers[] = {
	{"zip", ".zip", "zip -q -y ../a.zip", "zip -q -y -0 ../a.zip", zip_to_one_file},
	{"zip in one pass", ".zip", "zip -q -y ../a.zip", "zip -q -y -0 ../a.zip", zip_file_in_one_pass},
	{"7z", ".7z", "7z a -bd -snl ../a.7z", "7z a -bd -snl -mx0 ../a.7z", p7z_to_one_file},
};

TEST_F(one_file_archive, only_the_expected_file_replaces_the_old_one)
{
	const std::string content = [] {
		std::string s;
		while (s.size() < 20000) s += "NEWDATA " + std::to_string(s.size()) + "\n";
		return s;
	}();
	enum { any_error = -1 };
	struct {
		const char* what;
		const char* prepare; // shell command in src, before packing
		const char* names;   // what is packed
		bool stored;
		std::string sig;     // expected signature
		uint64_t max_size;
		int code;
		void (*damage)(std::string& archive);
	} cases[] = {
		{"the file", "", "f.txt", false, md5_of(content), 0, 0, nullptr},
		{"the file at its size bound", "", "f.txt", false, md5_of(content), content.size(), 0, nullptr},
		{"wrong signature", "", "f.txt", false, md5_of("other"), 0, err_wrong_signature, nullptr},
		{"extra entry after it", "echo x > g.txt", "f.txt g.txt", false, md5_of(content), 0, err_not_one_file, nullptr},
		{"extra entry before it", "echo x > a.txt", "a.txt f.txt", false, md5_of(content), 0, err_not_one_file, nullptr},
		{"link", "mv f.txt real.txt && ln -s real.txt f.txt", "f.txt", false, md5_of(content), 0, err_archive_link,
		 nullptr},
		{"folder", "rm f.txt && mkdir f.txt", "f.txt", false, md5_of(content), 0, err_archive_folder, nullptr},
		{"other name", "mv f.txt g.txt", "g.txt", false, md5_of(content), 0, err_archive_name, nullptr},
		{"larger than allowed", "", "f.txt", false, md5_of(content), content.size() - 1, err_file_too_large, nullptr},
		{"truncated", "", "f.txt", false, md5_of(content), 0, any_error,
		 [](std::string& a) { a.resize(a.size() / 2); }},
		{"damaged data", "", "f.txt", true, md5_of(content), 0, any_error,
		 [](std::string& a) { a[a.find("NEWDATA 800")] = 'M'; }},
	};
	for (const one_file_packer_struct& p : one_file_packers)
		for (auto& c : cases) {
			SCOPED_TRACE(std::string(p.name) + ": " + c.what);
			fs::remove_all(box.path("src"));
			fs::remove_all(box.path("out"));
			box.write("src/f.txt", content);
			if (*c.prepare) run_in(box, "src", std::string("(") + c.prepare + ")");
			run_in(box, "src", std::string(c.stored ? p.store : p.pack) + " " + c.names);
			std::string archive = box.path(std::string("a") + p.extension);
			if (c.damage) {
				std::string data = box.read(std::string("a") + p.extension);
				c.damage(data);
				box.write(std::string("a") + p.extension, data);
			}
			box.write("out/f.txt", "old");

			int code = p.extract(archive, box.path("out/"), {"f.txt", c.sig, c.max_size});
			if (c.code == any_error) EXPECT_NE(code, 0);
			else EXPECT_EQ(code, c.code) << error_str(code);
			EXPECT_TRUE(box.read("out/f.txt") == (c.code == 0 ? content : "old"));
			EXPECT_EQ(tree("out"), names{"f.txt"}); // nothing written beside it
			fs::remove(archive);
		}
}

TEST_F(one_file_archive, a_bomb_stops_at_the_bound)
{
	// 200 MB of zeros pack into a few hundred kilobytes; nothing near that is ever written.
	for (const one_file_packer_struct& p : one_file_packers) {
		SCOPED_TRACE(p.name);
		fs::remove_all(box.path("src"));
		run_in(box, "", "mkdir -p src && (head -c 200000000 /dev/zero > src/f.txt)");
		run_in(box, "src", std::string(p.pack) + " f.txt");
		fs::remove(box.path("src/f.txt"));
		std::string archive = box.path(std::string("a") + p.extension);
		box.write("out/f.txt", "old");
		EXPECT_EXIT((limit_file_size(), exit_if(p.extract(archive, box.path("out/"), {"f.txt", "", 1000}),
		                                        err_file_too_large)),
		            ExitedWithCode(0), "");
		EXPECT_EQ(p.extract(archive, box.path("out/"), {"f.txt", "", 1000000}), err_file_too_large);
		EXPECT_EQ(box.read("out/f.txt"), "old");
		EXPECT_EQ(tree("out"), names{"f.txt"});
		fs::remove(archive);
	}
}

// The one pass takes an archive in pieces of any size as they arrive, from every tool that writes zips,
// copies a stored entry and inflates a deflated one; it checks the zip CRC only where no signature is
// checked, and leaves what it does not read to the whole-archive reader before writing anything.
using one_pass_archive = archive_test;

static std::string text_of(size_t size)
{
	std::string text;
	while (text.size() < size) text += "line " + std::to_string(text.size() % 9973) + " of text\n";
	return text;
}

TEST_F(one_pass_archive, pieces_of_any_size_from_every_tool_make_the_file)
{
	const std::string content = text_of(300000);
	box.write("src/f.txt", content);
	// Written to a pipe, python's zipfile gives the sizes after the data, in a data descriptor.
	box.write("pack.py", "import sys, zipfile\nwith zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
	                     "    z.write('f.txt')\n");
	struct {
		const char* tool;
		const char* pack; // in src, packs f.txt into ../a.zip
	} const tools[] = {
		{"zip", "zip -q ../a.zip f.txt"},
		{"zip, stored", "zip -q -0 ../a.zip f.txt"},
		{"zip, zip64 from a pipe", "cat f.txt | zip -q -fz ../a.zip - && printf '@ -\\n@=f.txt\\n' | zipnote -w ../a.zip"},
		{"7z", "7z a -bd -tzip ../a.zip f.txt >/dev/null"},
		{"bsdtar", "bsdtar --format zip -cf ../a.zip f.txt"},
		{"python, with a data descriptor", "python3 ../pack.py | tee ../a.zip"},
	};
	const one_file_struct checks[] = {{"f.txt", md5_of(content)}, {"f.txt", ""}, [&] {
		one_file_struct strong("f.txt", md5_of(content));
		strong.sha256 = sha256_of(content);
		return strong;
	}()};
	for (const auto& t : tools) {
		fs::remove(box.path("a.zip"));
		run_in(box, "src", t.pack);
		const std::string archive = box.read("a.zip");
		for (size_t piece : {size_t(1), size_t(4093), archive.size()})
			for (const one_file_struct& check : checks) {
				SCOPED_TRACE(std::string(t.tool) + ", pieces of " + std::to_string(piece) + ", signature '" + check.sig + check.sha256 + "'");
				box.write("out/f.txt", "old");
				zip_stream_class pass(box.path("out/"), check, "a.zip");
				int code = 0;
				for (size_t at = 0; at < archive.size() && !code; at += piece)
					code = pass.feed(archive.data() + at, std::min(piece, archive.size() - at));
				if (!code) code = pass.finish();
				EXPECT_FALSE(pass.unsuited());
				EXPECT_EQ(code, 0) << archive_failure_reason(code);
				EXPECT_TRUE(box.read("out/f.txt") == content);
				EXPECT_EQ(tree("out"), names{"f.txt"});
			}
	}
}

TEST_F(one_pass_archive, damage_is_found_by_the_signature_else_by_the_crc)
{
	const std::string content = text_of(200000);
	box.write("src/f.txt", content);
	run_in(box, "src", "zip -q -0 ../stored.zip f.txt && zip -q ../deflated.zip f.txt && zip -q -Z bzip2 ../bzip2.zip f.txt");
	auto flip_in_data = [](std::string& a) { a[a.size() / 2] ^= 0x20; };
	struct {
		const char* what;
		const char* archive;
		std::string sig;
		void (*damage)(std::string& archive);
		int code;
		bool unsuited;
	} cases[] = {
		{"stored, changed, with a signature", "stored.zip", md5_of(content), flip_in_data, err_wrong_signature, false},
		{"stored, changed, without a signature", "stored.zip", "", flip_in_data, err_archive_crc, false},
		{"deflated, changed, without a signature", "deflated.zip", "", flip_in_data, -1, false},
		{"cut short", "deflated.zip", md5_of(content), [](std::string& a) { a.resize(a.size() - 30); }, err_archive_header, false},
		{"cut in its data", "deflated.zip", md5_of(content), [](std::string& a) { a.resize(a.size() / 2); }, err_archive_truncated, false},
		{"bzip2, left to the whole-archive reader", "bzip2.zip", md5_of(content), nullptr, 0, true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		std::string archive = box.read(c.archive);
		if (c.damage) c.damage(archive);
		box.write("out/f.txt", "old");
		zip_stream_class pass(box.path("out/"), {"f.txt", c.sig}, c.archive);
		int code = pass.feed(archive.data(), archive.size());
		if (!code) code = pass.finish();
		EXPECT_EQ(pass.unsuited(), c.unsuited);
		if (c.code < 0) {
			EXPECT_TRUE(code == err_archive_data || code == err_archive_crc) << code;
		} else {
			EXPECT_EQ(code, c.code) << archive_failure_reason(code);
		}
		EXPECT_EQ(box.read("out/f.txt"), "old");
		EXPECT_EQ(tree("out"), names{"f.txt"});
		if (c.unsuited) {
			EXPECT_EQ(zip_file_in_one_pass(box.path(c.archive), box.path("out/"), {"f.txt", c.sig}), 0);
		}
	}
}

// A small deflated entry is inflated whole at the end of its data, a large one as it comes: either way
// the file is the entry's, and a local header that gives it another size than its data has is refused.
TEST_F(one_pass_archive, small_and_large_entries_must_have_the_size_their_header_gives)
{
	for (size_t size : {size_t(300000), size_t(5 << 20)}) {
		const std::string content = text_of(size);
		box.write("src/f.txt", content);
		fs::remove(box.path("a.zip"));
		run_in(box, "src", "zip -q ../a.zip f.txt");
		const std::string archive = box.read("a.zip");
		for (int change : {0, 1, -1}) {
			SCOPED_TRACE(std::to_string(size) + " bytes, the header's size changed by " + std::to_string(change));
			std::string sent = archive;
			const uint32_t header_size = uint32_t(content.size()) + uint32_t(change);
			for (int i = 0; i < 4; ++i) sent[22 + i] = char(header_size >> (8 * i)); // the local header's size
			box.write("out/f.txt", "old");
			zip_stream_class pass(box.path("out/"), {"f.txt", md5_of(content)}, "a.zip");
			int code = 0;
			for (size_t at = 0; at < sent.size() && !code; at += 65536) code = pass.feed(sent.data() + at, std::min<size_t>(65536, sent.size() - at));
			if (!code) code = pass.finish();
			EXPECT_EQ(code, change ? err_archive_header : 0) << archive_failure_reason(code);
			EXPECT_TRUE(box.read("out/f.txt") == (change ? "old" : content));
			EXPECT_EQ(tree("out"), names{"f.txt"});
		}
	}
}

using file_signature = archive_test;

TEST_F(file_signature, rfc1321_digests_in_lower_case_hex)
{
	struct {
		const char *content, *md5;
	} cases[] = {
		{"a", "0cc175b9c0f1b6a831c399e269772661"},
		{"abc", "900150983cd24fb0d6963f7d28e17f72"},
		{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
		{"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
		 "57edf4a22be3c955ac49da2e2107b67a"},
	};
	for (auto& c : cases) {
		box.write("f", c.content);
		std::string sig;
		EXPECT_EQ(calc_file_md5(box.path("f"), sig), 0);
		EXPECT_EQ(sig, c.md5) << c.content;
	}
	// Small files are read and large ones mapped: both sides of the limit give md5sum's digest.
	for (size_t size : {size_t(300000), size_t(1) << 20, (size_t(1) << 20) + 1, size_t(3) << 20}) {
		box.write("big", pattern(size));
		std::string sig;
		EXPECT_EQ(calc_file_md5(box.path("big"), sig), 0);
		EXPECT_EQ(sig, shell_output("md5sum " + shell_quote(box.path("big"))).substr(0, 32)) << size;
	}
}

TEST_F(file_signature, empty_or_missing_file_has_none)
{
	box.write("empty", "");
	for (const char* rel : {"empty", "missing"}) {
		std::string sig = "NONE";
		EXPECT_EQ(calc_file_md5(box.path(rel), sig), 20006);
		EXPECT_EQ(sig, "NONE");
	}
}
