// Reading the directory file: its grammar, header, histories, progress and fatal records.
#include <filesystem>

#include "core_fixture.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/progress.h"

namespace {

const std::string sig_a = "0123456789abcdef0123456789abcdef";
const std::string sig_b = "00112233445566778899aabbccddeeff";

// The histories as "path(version,version)|path(...)".
std::string render()
{
	std::string out;
	for (const file_history_struct& h : sim_info.files) {
		if (!out.empty()) out += "|";
		out += h.versions.back().path + "(";
		for (size_t i = 0; i < h.versions.size(); ++i) out += (i ? "," : "") + std::to_string(h.versions[i].version_num);
		out += ")";
	}
	return out;
}

using directory_test = core_test;

TEST_F(directory_test, reads_the_example_into_histories)
{
	// FILE fields in order are use type, platform, version, download size, disk size, signature
	// and name; the name is appended to the last DIR prefix.
	std::string text = directory_header() + "DIR Velmora 9/Resources/plugins/\n" +
	                   "FILE 0 0 900 12 40 " + sig_a + " readme.txt\n" + "FILE 0 2 840 300 900 " + sig_b + " tool.exe\n" +
	                   "FILE 0 2 900 0 0 GONE tool.exe\n";
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	// The two tool.exe lines follow each other, so they form one history with versions 840 and
	// 900.
	ASSERT_EQ(render(), "Velmora 9/Resources/plugins/readme.txt(900)|Velmora 9/Resources/plugins/tool.exe(840,900)");

	const file_version_struct& readme = sim_info.files[0].versions[0];
	EXPECT_EQ(readme.use_type, 0);
	EXPECT_EQ(readme.os_type, 0);
	EXPECT_EQ(readme.down_size, 12);
	EXPECT_EQ(readme.disk_size, 40);
	EXPECT_EQ(readme.sig_want, sig_a);
	EXPECT_EQ(readme.sig_have, "NONE"); // examined: not on disk
	const file_version_struct& old_tool = sim_info.files[1].versions[0];
	EXPECT_EQ(old_tool.os_type, 2);
	EXPECT_EQ(old_tool.sig_want, sig_b);
	EXPECT_EQ(old_tool.sig_have, ""); // earlier versions are never examined
	EXPECT_EQ(sim_info.files[1].versions[1].sig_want, "GONE");
	// Reading alone sets no on-disk, grab or delete flag on any version.
	for (const file_history_struct& h : sim_info.files)
		for (const file_version_struct& v : h.versions) EXPECT_EQ(v.on_disk + v.want_to_grab_it + v.want_to_nuke_it, 0);
}

struct grammar_case {
	const char* name;
	std::string body;
	std::string histories;
};

TEST_F(directory_test, grammar)
{
	std::string a = " " + sig_a + " ";
	const grammar_case cases[] = {
		{"no DIR line: field 7 alone", "FILE 0 0 900 1 1" + a + "x.txt\n", "x.txt(900)"},
		{"CR LF, CR and blank lines", "DIR V/\r\n\r\n\r\nFILE 0 0 900 1 1" + a + "x.txt\r\rFILE 0 0 901 1 1" + a + "x.txt\r\n",
		 "V/x.txt(900,901)"},
		{"DIR with nothing after it is skipped", "DIR V/\nDIR\nFILE 0 0 900 1 1" + a + "x.txt\n", "V/x.txt(900)"},
		{"other letter case and longer words are skipped",
		 "DIR V/\ndir W/\nFILEX 0 0 900 1 1" + a + "y.txt\nfile 0 0 900 1 1" + a + "z.txt\nFILE 0 0 900 1 1" + a + "x.txt\n",
		 "V/x.txt(900)"},
		{"tabs separate, spaces stay in names and trailing white in the prefix",
		 "DIR\tV/My Folder/ \nFILE\t0\t0\t900\t1\t1\t" + sig_a + "\tMy File.txt  \n", "V/My Folder/ My File.txt  (900)"},
		{"a path interrupted by another starts a new history",
		 "DIR V/\nFILE 0 0 840 1 1" + a + "a\nFILE 0 0 900 1 1" + a + "b\nFILE 0 0 900 1 1" + a + "a\n", "V/a(840)|V/b(900)|V/a(900)"},
		{"a new DIR applies to the lines after it", "DIR V/\nFILE 0 0 1 1 1" + a + "a\nDIR W/\nFILE 0 0 2 1 1" + a + "a\n",
		 "V/a(1)|W/a(2)"},
		{"the last line may lack its line end", "DIR V/\nFILE 0 0 900 1 1" + a + "a", "V/a(900)"},
	};
	// Each read replaces the histories, so render() shows only the current case's body.
	for (const grammar_case& c : cases) {
		ASSERT_EQ(read_disc(directory_header() + c.body), directory_stage::compared) << c.name;
		EXPECT_EQ(render(), c.histories) << c.name;
	}
}

TEST_F(directory_test, numbers_are_clamped_and_missing_ones_read_zero)
{
	// use_type is clamped into 0..4 (9 reads 4, -1 reads 0) and os_type into 0..6 (-3 reads 0, 7
	// reads 6); the version and sizes keep their negative values.
	ASSERT_EQ(read_disc(directory_header() + "FILE 9 -3 900 1 1 " + sig_a + " a.txt\nFILE -1 7 -5 -2 3 GONE b.txt\n"), directory_stage::compared);
	const file_version_struct& a = sim_info.files[0].versions[0];
	EXPECT_EQ(a.use_type, 4);
	EXPECT_EQ(a.os_type, 0);
	const file_version_struct& b = sim_info.files[1].versions[0];
	EXPECT_EQ(b.use_type, 0);
	EXPECT_EQ(b.os_type, 6);
	EXPECT_EQ(b.version_num, -5);
	EXPECT_EQ(b.down_size, -2);
}

TEST_F(directory_test, header_check)
{
	const std::pair<std::string, directory_stage> cases[] = {
		{"I\n900 version\nINSTALLER\n", directory_stage::compared},      {"A\n840\nINSTALLER junk\n", directory_stage::compared},
		{"I\r\n900 version\r\nINSTALLER\r\n", directory_stage::compared}, {"I\n900 version\nINSTALLER", directory_stage::compared},
		{"I\n899 version\nINSTALLER\n", directory_stage::unreadable},      {"I\n901 version\nINSTALLER\n", directory_stage::unreadable},
		{"X\n900 version\nINSTALLER\n", directory_stage::unreadable},      {"I\n900 version\nINSTALLERS\n", directory_stage::unreadable},
		{"I\n900 version\nDVD\n", directory_stage::unreadable},            {"I\n900 version\n\nINSTALLER\n", directory_stage::compared},
	};
	// The cases accept 900 and 840 and refuse 899 and 901; the third line must start with the word
	// INSTALLER, so "INSTALLER junk" passes and "INSTALLERS" does not.
	for (const auto& [header, result] : cases) {
		// disk_req is set to 5 beforehand, so a refused header must clear it to 0 and leave no
		// histories.
		install_state.disk_req = 5;
		EXPECT_EQ(read_disc(header + "\nFILE 0 0 900 1 1 " + sig_a + " V/a.txt\n"), result) << header;
		if (result == directory_stage::unreadable) {
			EXPECT_TRUE(sim_info.files.empty()) << header;
			EXPECT_EQ(install_state.disk_req, 0) << header;
		}
	}
}

TEST_F(directory_test, progress_every_500th_line_then_every_200th_of_the_examination)
{
	std::string text = directory_header() + "DIR Velmora 9/\n";
	for (int i = 0; i < 1001; ++i) text += file_line(0, 900, sig_a, "f" + std::to_string(i));
	install_state.file_lines_read = 0;
	dir_progress[0] = dir_progress[1] = dir_progress_struct();
	ASSERT_EQ(read_disc(text), directory_stage::compared);

	EXPECT_EQ(install_state.file_lines_read, 1001);
	EXPECT_EQ(dir_progress[0].shown, 3);   // lines 0, 500 and 1000
	EXPECT_FLOAT_EQ(dir_progress[0].fill, 1); // line 1000 is the last one
	const dir_progress_struct& examining = dir_progress[1];
	EXPECT_EQ(examining.shown, 201); // every 5th of 1001 histories
	EXPECT_EQ(examining.message1, "Scanning directory text file to see if you already have Velmora installed...");
	EXPECT_EQ(examining.message2, "Currently EXAMINING the hard disk.");
	EXPECT_EQ(examining.rel_path_exp, dest("f1000"));
	EXPECT_FLOAT_EQ(examining.fill, 0.04f + 0.96f * 1000 / 1001);

	// The counter runs on over the whole run: the next reading counts 1001 to 2001.
	dir_progress[0] = dir_progress_struct();
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	// On the second read, only 1500 and 2000 are multiples of 500 in the range 1001..2001.
	EXPECT_EQ(dir_progress[0].shown, 2);
	EXPECT_EQ(install_state.file_lines_read, 2002);
}

TEST_F(directory_test, reading_progress_shows_the_parsed_share_and_field_7)
{
	std::string first = "FILE 0 1 900 1 1 GONE a.txt\n";
	std::string text = directory_header() + "DIR Velmora 9/Aircraft/\n" + first + "FILE 0 1 900 1 1 GONE b.txt\n";
	// Starting the counter at 500 makes the first FILE line the one shown, and the fill is the
	// share of bytes read up to the end of that line.
	install_state.file_lines_read = 500;
	dir_progress[0] = dir_progress_struct();
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	const dir_progress_struct& reading = dir_progress[0];
	EXPECT_EQ(reading.shown, 1);
	EXPECT_EQ(reading.rel_path_exp, "a.txt");
	EXPECT_EQ(reading.message2, "Currently SCANNING the directory text file.");
	float parsed = float(text.find(first) + first.size()) / float(text.size());
	EXPECT_FLOAT_EQ(reading.fill, 0.04f + 0.96f * parsed);
}

TEST(path_rules, trim_dest_folder)
{
	const std::pair<std::string, std::string> cases[] = {
		{"Velmora 9/Resources/x.txt", "Resources/x.txt"}, {"x.txt", "x.txt"}, {"Velmora 9/", ""}, {"/etc/passwd", "etc/passwd"}};
	for (auto [path, rel] : cases) {
		trim_dest_folder(path);
		EXPECT_EQ(path, rel);
	}
}

TEST(path_rules, path_leaves_install)
{
	// Dots inside a name and three dots are not a climb. "..", a double slash and a drive path
	// like "C:\" leave the installation.
	const std::pair<const char*, int> cases[] = {
		{"Velmora 9/Resources/x.txt", 0}, {"x.txt", 0},           {"../Velmora 9/x.txt", 0}, {"Velmora 9/a..b/c", 0},
		{"Velmora 9/.../c", 0},           {"Velmora 9/../x", 1},  {"Velmora 9/a/../../x", 1}, {"Velmora 9/..", 1},
		{"..", 1},                        {"Velmora 9//etc/x", 1}, {"Velmora 9/C:\\x", 1},
	};
	for (auto [path, leaves] : cases) EXPECT_EQ(path_leaves_install(path), leaves) << path;
}

TEST(path_rules, path_has_no_file)
{
	EXPECT_EQ(path_has_no_file("V/a/"), 1);
	EXPECT_EQ(path_has_no_file(""), 1);
	EXPECT_EQ(path_has_no_file("V/a"), 0);
}

TEST_F(directory_test, missing_directory_file_is_fatal)
{
	// No read_disc was done, so the temporary folder holds no directory.txt.
	EXPECT_FATAL_ALERT(read_directory(install_state.temp_path + "directory.txt", "x"), "I tried to read a directory file that does not exist!",
	                   "The file is:");
}

TEST_F(directory_test, record_without_a_file_is_fatal)
{
	for (const char* body : {"DIR Velmora 9/Folder/\nFILE 0 0 900 1 1 GONE \n", "FILE 0 0 900 1 1 GONE Velmora 9/Folder/\n",
	                         "DIR Velmora 9/\nFILE 0 0\n"}) {
		std::string text = directory_header() + body;
		// The exit(0) after read_disc makes the child exit with 0 if no fatal alert came, which
		// fails ExitedWithCode(1).
		EXPECT_FATAL_ALERT(read_disc(text); std::exit(0), "I am reading the directory text file and found a path that has no file!",
		                   "This is impossible to download or delete!", "It is:");
	}
}

// A record that would reach outside the installation stops the run before anything is touched.
TEST_F(directory_test, record_leaving_the_installation_is_fatal_and_touches_nothing)
{
	box.write("home/victim.txt", "keep me");
	// The x folder lets "x/../../victim.txt" resolve to home/victim.txt.
	std::filesystem::create_directories(box.path("home/Velmora 9/x")); // so that the climbing path resolves
	const std::string victim = "Velmora 9/x/../../victim.txt";
	const std::string escape = "Velmora 9/../escape.txt";
	disc.add_file(escape, "evil");
	// The three records install a file above the folder, delete a file above it through GONE, and
	// reach "Velmora 9//escape.txt" through the DIR prefix.
	const std::string texts[] = {
		directory_header() + file_line(0, 900, md5_of("evil"), escape),
		directory_header() + file_line(0, 840, md5_of("keep me"), victim) + file_line(0, 900, "GONE", victim),
		directory_header() + "DIR Velmora 9/\n" + file_line(0, 900, md5_of("evil"), "/escape.txt"),
	};
	for (const std::string& text : texts) {
		EXPECT_FATAL_ALERT(read_disc(text); install(); std::exit(0),
		                   "I am reading the directory text file and found a path that leaves the installation folder!",
		                   "This is impossible to download or delete!", "It is:");
		// These checks run in the parent after the child has exited, on the files the child could
		// have changed.
		EXPECT_EQ(box.read("home/victim.txt"), "keep me");
		EXPECT_FALSE(box.exists("home/escape.txt"));
		EXPECT_FALSE(box.exists("home/Velmora 9/Output")); // not even the folders were made
	}
}

} // namespace
