// Finding the install disc among the drives and reading the installation's name from it.
#include <filesystem>

#include "support/alert_source.h"
#include "core_fixture.h"
#include "installer/core/media.h"
#include "runtime/cmdline.h"
#include "runtime/frame_clock.h"

namespace {

// Each test starts with no disc found, the install name unread, no drives and the clock at 100
// seconds.
class media_test : public core_test {
protected:
	void SetUp() override
	{
		core_test::SetUp();
		install_state.dvd_path.clear();
		install_state.install_name = no_install_name;
		// The list is static, so it outlives each test and has to be emptied here.
		drives.clear();
		// A capture-less lambda can read the static list. Drives added later in a test are
		// therefore seen at every search.
		media_drives = [] { return drives; };
		// The cache test counts its hour from this value.
		frame_clock.real_time = 100;
	}
	// A folder standing in for a drive, holding a marker file with this text (none when empty).
	std::string drive(const std::string& name, const std::string& marker, int type = sys_drive_cdrom)
	{
		std::string root = box.path("drives/" + name + "/");
		box.write("drives/" + name + "/readme.txt", "a data disc");
		// With an empty marker no marker file is written, so the folder is a drive holding only a
		// data file.
		if (!marker.empty()) box.write("drives/" + name + "/dvd_version.txt", marker);
		drives.push_back({root, type});
		return root;
	}
	static std::vector<sys_drive_struct> drives;
};
std::vector<sys_drive_struct> media_test::drives;

// The accepted form is "I", then "900 version", then "DVD". The tests below reject 901, DVDX,
// INSTALLER and an empty file.
const std::string good_marker = "I\n900 version\nDVD\nVERSION Velmora 9.00\n";

TEST_F(media_test, only_a_cd_drive_with_a_valid_marker_is_taken_with_its_log_lines)
{
	// Only the last drive is both an optical drive and holds a valid marker. The rest are no
	// marker, a fixed disk, the wrong number and a longer word.
	drive("data", "");
	drive("hard", good_marker, sys_drive_fixed);
	drive("wrong version", "I\n901 version\nDVD\n");
	drive("longer word", "I\n900 version\nDVDX\n");
	std::string disc_root = drive("disc", good_marker);

	EXPECT_EQ(check_any(0, 0), 1);
	EXPECT_EQ(install_state.dvd_path, disc_root);
	std::string text = log();
	// A found disc logs steps 1 to 3 in order, then a summary with ret=1.
	EXPECT_NE(text.find("check_dvd 1! check_path=" + disc_root + "\n" + "check_dvd 2! check_path=" + disc_root +
	                    "dvd_version.txt, m.exists=1\n" + "check_dvd 3!\n" + "alldone! dis_path=, check_path=" + disc_root +
	                    ", dvd_path=" + disc_root + ", ret=1\n"),
	          std::string::npos)
	    << text;
	std::string data_root = box.path("drives/data/");
	// A drive without a marker stops after step 2 and logs ret=0, with no step 3.
	EXPECT_NE(text.find("check_dvd 2! check_path=" + data_root + "dvd_version.txt, m.exists=0\nalldone! dis_path=, check_path=" +
	                    data_root + ", dvd_path=, ret=0\n"),
	          std::string::npos);
	EXPECT_EQ(text.find("check_path=" + box.path("drives/hard/")), std::string::npos); // a hard disk is never tested
}

TEST_F(media_test, a_search_is_cached_for_an_hour_unless_forced)
{
	// The first search, at 100, finds nothing and starts the hour.
	EXPECT_EQ(check_any(0, 0), 0);
	std::string disc_root = drive("disc", good_marker);
	// At 3699 the disc is in, but the cached result 0 is returned without looking.
	frame_clock.real_time = 100 + 3599;
	EXPECT_EQ(check_any(0, 0), 0); // cached
	EXPECT_EQ(install_state.dvd_path, "");
	// A forced search looks again and also restarts the hour from 3699.
	EXPECT_EQ(check_any(0, 1), 1); // forced
	EXPECT_EQ(install_state.dvd_path, disc_root);

	drives.clear(); // the disc is taken out
	EXPECT_EQ(check_any(0, 0), 1); // cached again
	// 7300 is 3601 seconds after the forced search at 3699, so the cache has run out.
	frame_clock.real_time = 100 + 3599 + 3601;
	EXPECT_EQ(check_any(0, 0), 0); // the hour is over
	EXPECT_EQ(check_any(0, 1), 0);
	EXPECT_EQ(install_state.dvd_path, disc_root); // a search that finds nothing keeps the disc found before
}

TEST_F(media_test, two_discs_end_the_program)
{
	drive("one", good_marker);
	drive("two", good_marker);
	// Two valid discs end the run with this three-line alert. The alert is tied to its place in
	// media.cpp.
	EXPECT_FATAL_ALERT(check_any(0, 0), "I found multiple Velmora CDs in the drives!", "This is bad!",
	                   "Pull out whatever CD you are not using now!", alert_source_of("src/installer/core/media.cpp", "I found multiple Velmora CDs"));
}

TEST_F(media_test, the_media_option_is_a_cd_drive)
{
	// The real drive lister is used, so the folder pushed by drive() is reached only through the
	// option.
	media_drives = drives_with_media;
	std::string root = drive("option", good_marker);
	// A fresh command line keeps options from earlier tests out.
	cmdline = UTL_cmdline();
	cmdline.program_options = {"--media"};
	// The quotes keep the whole path as one argument.
	cmdline.init_win(("--fps_test \"--media=" + root + "\"").c_str());
	EXPECT_EQ(check_any(0, 1), 1);
	EXPECT_EQ(install_state.dvd_path, root);
}

TEST_F(media_test, a_disc_named_with_the_media_option_that_is_also_mounted_is_one_disc)
{
	std::string root = drive("mounted", good_marker);
	std::string other_name = box.path("named as/");
	// The link is created under the name without its trailing slash.
	std::filesystem::create_directory_symlink(root, other_name.substr(0, other_name.size() - 1));
	drives.push_back({other_name, sys_drive_cdrom}); // the same folder, reached another way
	// Two paths to the same folder give a result of 1 rather than the two-disc alert.
	EXPECT_EQ(check_any(0, 1), 1);
}

TEST_F(media_test, reading_the_name)
{
	// Every blank after VERSION is skipped, and trailing blanks are kept. CR line ends and leading
	// blanks or tabs are allowed, and the last VERSION line wins. VERSIONS and lower case do not
	// count. A last line without a line end is still read.
	const std::pair<std::string, std::string> cases[] = {
		{good_marker, "Velmora 9.00"},
		{"I\n900 version\nDVD\nVERSION  Two Blanks \n", "Two Blanks "},
		{"I\r\n900\r\nDVD\r\n\r\n  VERSION\tFirst\r\nOTHER x\r\nVERSION Last\r\n", "Last"},
		{"I\n900 version\nDVD\nVERSIONS x\nversion y\n", "Not Yet Scanned"},
		{"I\n900 version\nDVD\nVERSION Ends without a line end", "Ends without a line end"},
	};
	for (const auto& [marker, name] : cases) {
		// Each case starts from the unread name, so a case without a name shows it unchanged.
		install_state.install_name = no_install_name;
		install_state.dvd_path = drive("named", marker);
		// A valid marker without a usable VERSION line still returns 1.
		EXPECT_EQ(read_dvd_version(), 1) << marker;
		EXPECT_EQ(install_state.install_name, name) << marker;
	}
}

TEST_F(media_test, an_invalid_marker_is_not_read)
{
	for (const std::string& marker : {std::string("I\n901 version\nDVD\nVERSION x\n"), std::string("I\n900 version\nDVDX\nVERSION x\n"),
	                                  std::string("I\n900 version\nINSTALLER\nVERSION x\n"), std::string()}) {
		install_state.install_name = no_install_name;
		// drive() writes nothing for an empty marker, so the file left by the previous case is
		// emptied first.
		box.write("drives/bad/dvd_version.txt", "");
		install_state.dvd_path = drive("bad", marker);
		EXPECT_EQ(read_dvd_version(), 0) << marker;
		EXPECT_EQ(install_state.install_name, no_install_name);
	}
}

// A FIFO named like the marker file (a disc image mounted with one, a drive root in a strange state)
// is no marker and does not stop the search: opening it would wait for a writer for good.
TEST_F(media_test, a_fifo_in_place_of_the_marker_is_no_disc)
{
	watchdog_class watchdog(30);
	std::string fifo_root = drive("fifo", "");
	box.fifo("drives/fifo/dvd_version.txt");
	std::string disc_root = drive("disc", good_marker);
	EXPECT_EQ(check_any(0, 1), 1);
	EXPECT_EQ(install_state.dvd_path, disc_root);
	// Reading the FIFO drive directly also returns 0 and leaves the name unread.
	install_state.dvd_path = fifo_root;
	EXPECT_EQ(read_dvd_version(), 0);
	EXPECT_EQ(install_state.install_name, no_install_name);
}

} // namespace
