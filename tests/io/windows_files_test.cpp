// What files and folders are on Windows: drive letters, names in any language through the wide calls,
// paths longer than 260 characters, read-only files, and folders held open so they cannot be renamed.
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io/files.h"
#include "io/replace_file.h"
#include "io_fixture.h"

namespace fs = std::filesystem;

using windows_files = io_test;

// Writes `content` to `path` as the engine does: under a hidden name, renamed into place.
static int replace_with(const std::string& path, const std::string& content)
{
	replace_file_class out(path);
	int err = out.open();
	if (!err) err = out.write(content.data(), content.size());
	return err ? err : out.commit();
}

static std::string read_wide(const std::string& path)
{
	std::ifstream in(utf8_path(path), std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

static bool listed(const std::string& folder, const std::string& name)
{
	for (const fs::directory_entry& entry : fs::directory_iterator(utf8_path(folder)))
		if (utf8_of_path(entry.path().filename()) == name) return true;
	return false;
}

static bool rename_folder(const std::string& from, const std::string& to)
{
	return MoveFileW(utf8_path(from).c_str(), utf8_path(to).c_str()) != 0;
}

TEST_F(windows_files, well_known_folders_have_a_drive_and_forward_separators)
{
	for (os_folder kind : {os_folder::program, os_folder::desktop, os_folder::home, os_folder::temp, os_folder::prefs}) {
		std::string folder;
		get_OS_abs_path(kind, folder);
		EXPECT_TRUE(has_drive_prefix(folder)) << folder;
		EXPECT_FALSE(has_foreign_separator(folder)) << folder;
		EXPECT_EQ(folder.back(), '/') << folder;
	}
}

TEST_F(windows_files, names_in_other_languages_reach_the_system_as_utf16_and_come_back_the_same)
{
	const std::string folder = box.path("Vélmora été/飞行 Ωμέγα/"), name = "файл ファイル.txt";
	ASSERT_EQ(make_folder(box.path("Vélmora été/")), 0);
	ASSERT_EQ(make_folder(folder), 0);
	ASSERT_EQ(replace_with(folder + name, "ünïcode"), 0);
	EXPECT_TRUE(listed(folder, name));
	EXPECT_EQ(read_wide(folder + name), "ünïcode");
	EXPECT_EQ(delete_file(folder + name), 0);
	EXPECT_FALSE(box.exists("Vélmora été/飞行 Ωμέγα/" + name));
}

TEST_F(windows_files, paths_longer_than_260_characters_are_made_written_and_deleted)
{
	std::string folder = box.root;
	for (int i = 0; i < 6; ++i) {
		folder += std::string(40, char('a' + i)) + "/";
		ASSERT_EQ(make_folder(folder), 0) << folder.size();
	}
	const std::string path = folder + "Velmora.acf";
	ASSERT_GT(path.size(), 260u);
	ASSERT_EQ(replace_with(path, "first"), 0);
	ASSERT_EQ(replace_with(path, "second"), 0);
	sys_status_struct st;
	ASSERT_EQ(file_status(path, st), 0);
	EXPECT_EQ(st.size, 6u);
	EXPECT_EQ(delete_file(path), 0);
	EXPECT_EQ(file_status(path, st), 0);
	EXPECT_EQ(st.kind, sys_kind::missing);
}

TEST_F(windows_files, a_read_only_file_is_kept_until_unlocked_then_replaced)
{
	const std::string path = box.path("ro.txt");
	box.write("ro.txt", "old");
	ASSERT_TRUE(SetFileAttributesW(utf8_path(path).c_str(), FILE_ATTRIBUTE_READONLY));
	EXPECT_EQ(replace_with(path, "new"), EACCES);
	EXPECT_EQ(box.read("ro.txt"), "old");
	ASSERT_EQ(unlock_file(path), 0);
	EXPECT_EQ(replace_with(path, "new"), 0);
	EXPECT_EQ(box.read("ro.txt"), "new");
}

TEST_F(windows_files, the_guarded_destination_and_the_folders_of_a_file_being_written_cannot_be_renamed)
{
	ASSERT_EQ(make_folder(box.path("dest/")), 0);
	ASSERT_EQ(make_folder(box.path("dest/Aircraft/")), 0);
	ASSERT_EQ(guard_dest_folder(box.path("dest/")), 0);
	EXPECT_FALSE(rename_folder(box.path("dest"), box.path("moved")));
	{
		replace_file_class out(box.path("dest/Aircraft/plane.acf"));
		ASSERT_EQ(out.open(), 0);
		EXPECT_FALSE(rename_folder(box.path("dest/Aircraft"), box.path("dest/Other")));
		ASSERT_EQ(out.write("x", 1), 0);
		ASSERT_EQ(out.commit(), 0);
	}
	EXPECT_TRUE(rename_folder(box.path("dest/Aircraft"), box.path("dest/Other")));
	dest_tree.close();
	EXPECT_TRUE(rename_folder(box.path("dest"), box.path("moved")));
	EXPECT_EQ(box.read("moved/Other/plane.acf"), "x");
}
