// Comparing the manifest with the destination folder, deciding each file, creating the folders.
#include <filesystem>

#include "core_fixture.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"

namespace {

using choose_test = core_test;

// Finds the history whose latest version is "Velmora 9/" + name and returns that latest version;
// an unknown name throws, so a mistyped expectation fails loudly.
const file_version_struct& current(const std::string& name)
{
	for (const file_history_struct& h : sim_info.files)
		if (h.versions.back().path == "Velmora 9/" + name) return h.versions.back();
	throw std::runtime_error("no history for " + name);
}

// The grab flag is tested first, so a version carrying both flags reads as "install".
std::string decision(const std::string& name)
{
	const file_version_struct& v = current(name);
	return v.want_to_grab_it ? "install" : v.want_to_nuke_it ? "delete" : "leave";
}

// One manifest covers each case: current, matching an older version, modified, absent, empty,
// dropped, modified and dropped, and not for this platform. Three files are modified and get asked
// about, in manifest order.
TEST_F(choose_test, examination_and_decision_table)
{
	put("up.txt", "up2");
	put("old.txt", "old1");
	put("mod.txt", "mine");
	put("keep.txt", "mine too");
	put("dropped.txt", "drop1");
	put("empty.txt", "");
	put("moddel.txt", "mine three");
	put("other.txt", "not for us");
	std::string text = directory_header() + "DIR Velmora 9/\n" +
	                   file_line(0, 840, md5_of("up1"), "up.txt") + file_line(0, 900, md5_of("up2"), "up.txt", 100, 100) +
	                   file_line(0, 840, md5_of("old1"), "old.txt") + file_line(0, 900, md5_of("old2"), "old.txt", 2, 20) +
	                   file_line(0, 900, md5_of("mod"), "mod.txt", 3, 30) + file_line(0, 900, md5_of("keep"), "keep.txt", 5, 50) +
	                   file_line(0, 840, md5_of("drop1"), "dropped.txt") + file_line(0, 900, "GONE", "dropped.txt") +
	                   file_line(0, 840, md5_of("x"), "absent_gone.txt") + file_line(0, 900, "GONE", "absent_gone.txt") +
	                   file_line(0, 900, md5_of("new"), "new.txt", 7, 70) + file_line(0, 900, md5_of("e"), "empty.txt", 11, 110) +
	                   file_line(0, 840, md5_of("md1"), "moddel.txt") + file_line(0, 900, "GONE", "moddel.txt") +
	                   file_line(1, 900, md5_of("o"), "other.txt", 1000, 1000) + file_line(2, 900, md5_of("t"), "tool", 13, 130);
	ASSERT_EQ(read_disc(text), directory_stage::compared);

	// sig_have is the signature of the file on disk. Absent and empty files both read "NONE", and
	// other.txt is signed even though it is not for this platform.
	EXPECT_EQ(current("up.txt").sig_have, md5_of("up2"));
	EXPECT_EQ(current("up.txt").on_disk, 1);
	// old.txt matches its 840 version, not the latest; it is installed without a question.
	EXPECT_EQ(current("old.txt").sig_have, md5_of("old1"));
	EXPECT_EQ(current("empty.txt").sig_have, "NONE");
	EXPECT_EQ(current("new.txt").sig_have, "NONE");
	EXPECT_EQ(current("other.txt").sig_have, md5_of("not for us"));
	// The sums come from old, mod, keep, new, empty and tool: 2+3+5+7+11+13 = 41. keep.txt is
	// counted before the user chooses to keep it, up.txt is left out because it is current, and
	// other.txt is left out because it is not ours.
	EXPECT_FLOAT_EQ(install_state.down_req, 2 + 3 + 5 + 7 + 11 + 13);
	EXPECT_FLOAT_EQ(install_state.disk_req, 20 + 30 + 50 + 70 + 110 + 130);
	EXPECT_EQ(install_state.this_install_has_exes, 1);

	// The replies go, in order, to mod.txt (replace), keep.txt (keep) and moddel.txt (replace). A
	// replace on a dropped file ends as a delete.
	replies = {select_replace, select_keep, select_replace};
	// choose_files returns 1 when every history has been decided without a cancel.
	ASSERT_EQ(choose_files(), 1);
	const std::pair<const char*, const char*> expected[] = {
		{"up.txt", "leave"},   {"old.txt", "install"},        {"mod.txt", "install"}, {"keep.txt", "leave"},
		{"dropped.txt", "delete"}, {"absent_gone.txt", "leave"}, {"new.txt", "install"}, {"empty.txt", "install"},
		{"moddel.txt", "delete"},  {"other.txt", "leave"},       {"tool", "install"},
	};
	for (auto [name, what] : expected) EXPECT_EQ(decision(name), what) << name;

	ASSERT_EQ(questions.size(), 3u);
	EXPECT_EQ(questions[0].dest_path_exp, dest("mod.txt"));
	EXPECT_EQ(questions[0].is_gone, 0);
	EXPECT_EQ(questions[1].dest_path_exp, dest("keep.txt"));
	EXPECT_EQ(questions[2].dest_path_exp, dest("moddel.txt"));
	EXPECT_EQ(questions[2].is_gone, 1);
	// The log line lists the wanted signature, then the one found, separated by two spaces.
	EXPECT_NE(log().find("File: " + dest("mod.txt") + "  sig_want=" + md5_of("mod") + "  sig_have=" + md5_of("mine") + "\n"),
	          std::string::npos);
}

// A FIFO where the installation has a file would hang whoever opens it; it is never read, and neither
// installed over nor deleted, whatever the manifest says of it, and the user hears of it.
TEST_F(choose_test, special_files_in_the_destination_are_left_alone_and_reported)
{
	watchdog_class watchdog(60);
	const char* const names[] = {"new.txt", "old.txt", "dropped.txt"};
	// box.fifo takes a path below the sandbox root, so the root prefix of dest() is cut off as
	// put() does.
	for (const char* name : names) box.fifo(dest(name).substr(box.root.size()));
	// The disc holds content for new.txt and old.txt, so an install would have something to copy;
	// the checks below show that nothing is taken.
	disc.add_file("Velmora 9/new.txt", "new");
	disc.add_file("Velmora 9/old.txt", "old2");
	std::string text = directory_header() + "DIR Velmora 9/\n" + file_line(0, 900, md5_of("new"), "new.txt", 5, 5) +
	                   file_line(0, 840, md5_of("old1"), "old.txt") + file_line(0, 900, md5_of("old2"), "old.txt", 7, 7) +
	                   file_line(0, 840, md5_of("drop"), "dropped.txt") + file_line(0, 900, "GONE", "dropped.txt");
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	// Neither new.txt nor old.txt is counted as a download, although the manifest wants both.
	EXPECT_FLOAT_EQ(install_state.down_req, 0);
	std::string text_of_log = log();
	EXPECT_NE(text_of_log.find("I found something that is not a regular file where Velmora has a file!"), std::string::npos);
	EXPECT_NE(text_of_log.find("3 such files in all"), std::string::npos);
	for (const char* name : names)
		EXPECT_NE(text_of_log.find("Not a regular file, left alone: " + dest(name) + "\n"), std::string::npos) << name;

	// install() returns 1 without asking anything, because special files are left out of the
	// choice.
	EXPECT_EQ(install(), 1);
	EXPECT_TRUE(questions.empty());
	for (const char* name : names) {
		EXPECT_EQ(decision(name), "leave") << name;
		// symlink_status reports on the entry itself, so this confirms that the FIFO was neither
		// replaced nor followed.
		EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(dest(name)))) << name;
	}
}

// Every file differs from its manifest signature, because the content written is "changed " + name
// while the signature is md5_of(name). Each file therefore needs an answer unless a folder answer
// covers it.
TEST_F(choose_test, every_file_answers_cover_exactly_their_folder)
{
	std::string text = directory_header();
	for (const char* name : {"A/1", "A/2", "A/sub/3", "B/4", "B/5", "A/6"}) {
		put(name, std::string("changed ") + name);
		text += file_line(0, 900, md5_of(name), std::string("Velmora 9/") + name);
	}
	put("A/7", "changed A/7");
	text += file_line(0, 840, md5_of("A/7"), "Velmora 9/A/7") + file_line(0, 900, "GONE", "Velmora 9/A/7");
	ASSERT_EQ(read_disc(text), directory_stage::compared);

	// A/1 gets replace-for-folder, which covers A/2, A/6 and the dropped A/7. A/sub/3 is a
	// subfolder, so it is still asked and kept. B/4 gets keep-for-folder, which covers B/5. A's
	// answer still applies to A/6 after B was asked.
	replies = {select_replace_folder, select_keep, select_keep_folder};
	ASSERT_EQ(choose_files(), 1);
	ASSERT_EQ(questions.size(), 3u); // A/1, then A/sub/3 (another folder), then B/4
	EXPECT_EQ(questions[1].dest_path_exp, dest("A/sub/3"));
	EXPECT_EQ(questions[2].dest_path_exp, dest("B/4"));
	const std::pair<const char*, const char*> expected[] = {{"A/1", "install"}, {"A/2", "install"}, {"A/sub/3", "leave"},
	                                                        {"B/4", "leave"},   {"B/5", "leave"},   {"A/6", "install"},
	                                                        {"A/7", "delete"}};
	for (auto [name, what] : expected) EXPECT_EQ(decision(name), what) << name;

	// The folder memory lasts one choice only.
	questions.clear();
	// A second choose_files asks about all seven files again, so folder answers from the earlier
	// run are not reused.
	replies = {select_keep, select_keep, select_keep, select_keep, select_keep, select_keep, select_keep};
	ASSERT_EQ(choose_files(), 1);
	EXPECT_EQ(questions.size(), 7u);
}

TEST_F(choose_test, cancel_stops_at_once_and_leaves_later_files_as_they_were)
{
	put("b", "changed");
	ASSERT_EQ(read_disc(directory_header() + file_line(0, 900, md5_of("a"), "Velmora 9/a") +
	                    file_line(0, 900, md5_of("b"), "Velmora 9/b") + file_line(0, 900, md5_of("c"), "Velmora 9/c")),
	          directory_stage::compared);
	// c is marked for deletion by hand; it must keep that mark, which shows that the cancel at b
	// never reached c.
	sim_info.files[2].versions.back().want_to_nuke_it = 1;
	replies = {select_cancel};
	// a is absent and gets "install" before b is asked; b's cancel makes choose_files return 0,
	// keeps the decisions already made and stops before c.
	EXPECT_EQ(choose_files(), 0);
	EXPECT_EQ(decision("a"), "install");
	EXPECT_EQ(decision("b"), "leave");
	EXPECT_EQ(decision("c"), "delete"); // untouched
}

TEST_F(choose_test, with_nobody_to_ask_the_choice_is_cancelled)
{
	// Without an asker, select_alert itself answers select_cancel, and choose_files returns 0 on
	// the one modified file.
	select_alert_asker = nullptr;
	put("b", "changed");
	ASSERT_EQ(read_disc(directory_header() + file_line(0, 900, md5_of("b"), "Velmora 9/b")), directory_stage::compared);
	EXPECT_EQ(select_alert(dest("b"), 0), select_cancel);
	EXPECT_EQ(choose_files(), 0);
}

TEST_F(choose_test, platform_rule)
{
	struct {
		int os_type, download_os, ours;
	} cases[] = {{0, 2, 1}, {2, 2, 1}, {1, 2, 0}, {3, 2, 0}, {6, 2, 0}, {6, 3, 1}, {3, 3, 1}, {4, 2, 0}, {5, 5, 1}};
	for (auto c : cases) {
		install_state.download_os = c.download_os;
		file_version_struct v;
		v.os_type = c.os_type;
		EXPECT_EQ(is_for_this_os(v), c.ours) << c.os_type << " on " << c.download_os;
	}
}

TEST_F(choose_test, sizes_and_program_files_are_counted_afresh_for_each_destination)
{
	std::string text = directory_header() + file_line(2, 900, md5_of("exe"), "Velmora 9/Velmora.exe", 4, 8);
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	EXPECT_EQ(install_state.this_install_has_exes, 1);
	EXPECT_FLOAT_EQ(install_state.disk_req, 8);

	// The second read starts its counts from zero: the program file is now on disk, so neither a
	// size nor an exe flag remains from the first read.
	put("Velmora.exe", "exe");
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	EXPECT_EQ(install_state.this_install_has_exes, 0);
	EXPECT_FLOAT_EQ(install_state.disk_req, 0);
}

// Many files, more than the signing workers may run ahead, some missing, some empty.
TEST_F(choose_test, signatures_of_many_files_arrive_in_manifest_order)
{
	std::string text = directory_header() + "DIR Velmora 9/d/\n";
	// i%3==0 writes the matching content; otherwise i%5==1 writes an empty file, and the rest are
	// absent. For example, 0 and 3 are present, 1 is empty and 2 is absent.
	for (int i = 0; i < 2500; ++i) {
		std::string name = std::to_string(i);
		if (i % 3 == 0) put("d/" + name, "content " + name);
		else if (i % 5 == 1) put("d/" + name, "");
		text += file_line(0, 900, md5_of("content " + name), name);
	}
	ASSERT_EQ(read_disc(text), directory_stage::compared);
	ASSERT_EQ(sim_info.files.size(), 2500u);
	for (int i = 0; i < 2500; ++i) {
		const file_version_struct& v = sim_info.files[i].versions.back();
		// Empty and absent files both read "NONE" and are not on disk; the results must line up
		// with manifest order whatever order the signing finishes in.
		EXPECT_EQ(v.sig_have, i % 3 == 0 ? md5_of("content " + std::to_string(i)) : "NONE") << i;
		EXPECT_EQ(v.on_disk, i % 3 == 0) << i;
	}
}

TEST_F(choose_test, make_dirs_creates_the_destination_the_file_folders_and_the_fixed_folders)
{
	// The destination sits several folders deep in folders that do not exist yet, so make_dirs
	// must create the parents as well.
	install_state.dest_dir_path = box.path("home/Games/Sims/Velmora 9/");
	ASSERT_EQ(read_disc(directory_header() + file_line(0, 900, md5_of("a"), "Velmora 9/Aircraft/Cessna 172/a.acf") +
	                    file_line(0, 840, md5_of("o"), "Velmora 9/Old/x") + file_line(0, 900, "GONE", "Velmora 9/Old/x") +
	                    file_line(1, 900, md5_of("m"), "Velmora 9/Mac Only/y") + file_line(6, 900, md5_of("m"), "Velmora 9/Six/y")),
	          directory_stage::compared);
	make_dirs();
	// has() takes a path below the destination; "" is the destination itself. Besides the folders
	// of the files there are seven fixed folders under Output and Resources.
	for (const char* folder : {"", "Aircraft", "Aircraft/Cessna 172", "Output", "Output/FMS plans", "Output/logbooks",
	                           "Output/movies", "Output/situations", "Resources", "Resources/preferences"})
		EXPECT_TRUE(has(folder)) << folder;
	// Old holds only a dropped file, while Mac Only and Six hold files for other platforms, so
	// none of them is created.
	for (const char* folder : {"Old", "Mac Only", "Six"}) EXPECT_FALSE(has(folder)) << folder;
	EXPECT_EQ(log().find("I am unable"), std::string::npos);
}

TEST_F(choose_test, folder_errors_are_reported_and_the_file_folders_stop_at_the_first)
{
	// A plain file where a parent folder belongs makes every folder under it fail with "Not a
	// directory".
	box.write("home/blocker", "a file where a folder should be");
	install_state.dest_dir_path = box.path("home/blocker/Velmora 9/");
	ASSERT_EQ(read_disc(directory_header() + file_line(0, 900, md5_of("a"), "Velmora 9/A/a") +
	                    file_line(0, 900, md5_of("b"), "Velmora 9/B/b")),
	          directory_stage::compared);
	make_dirs();
	std::string text = log();
	const std::string first =
		"I am unable to install or update Velmora. An error occurred while creating new folders. Make sure you are installing to a directory that you have access to!\n";
	size_t alerts = 0;
	// Counts every occurrence of the alert text by searching again from one byte past each match.
	for (size_t at = text.find(first); at != std::string::npos; at = text.find(first, at + 1)) ++alerts;
	// 1 + 1 + 7 = 9 alerts: the destination, folder A (B is not tried after A fails) and the seven
	// fixed folders.
	EXPECT_EQ(alerts, 1u + 1u + 7u); // the destination, the first file folder, each fixed folder
	// "Install Location: " has a space after the colon and "Install Path:" has none; the
	// destination's path is given without its trailing slash.
	EXPECT_NE(text.find(first + "Error: Not a directory\nInstall Location: " + install_state.dest_dir_path + "\nInstall Path:" +
	                    box.path("home/blocker/Velmora 9") + "\n"),
	          std::string::npos);
	EXPECT_NE(text.find("Install Path:" + install_state.dest_dir_path + "A\n"), std::string::npos);
	EXPECT_EQ(text.find("Install Path:" + install_state.dest_dir_path + "B\n"), std::string::npos);
	EXPECT_NE(text.find("Install Path:" + install_state.dest_dir_path + "Resources/preferences\n"), std::string::npos);
}

} // namespace
