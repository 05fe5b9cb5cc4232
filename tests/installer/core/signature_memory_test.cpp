// The signature memory: which files a later examination takes from it, and which it reads again.

#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <thread>

#include "core_fixture.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/progress.h"
#include "installer/core/signature_memory.h"
#include "runtime/cmdline.h"

namespace fs = std::filesystem;

namespace {

class signature_memory_test : public core_test {
protected:
	void TearDown() override
	{
		full_examination = 0;
		core_test::TearDown();
	}

	// Files named f0.txt ... in the destination, each with its own content of the same length, and
	// a directory file whose current versions are exactly those contents.
	std::string make_tree(int count)
	{
		std::string text = directory_header() + "DIR Velmora 9/\n";
		for (int i = 0; i < count; ++i) {
			put(name(i), content(i));
			text += file_line(0, 900, md5_of(content(i)), name(i));
		}
		return text;
	}
	static std::string name(int i) { return "f" + std::to_string(i) + ".txt"; }
	static std::string content(int i) { return "content of file " + std::to_string(100 + i); }

	int examine(const std::string& text)
	{
		EXPECT_EQ(read_disc(text), directory_stage::compared);
		return install_state.signatures_remembered;
	}
	const file_version_struct& current(int i) const { return sim_info.files.at(size_t(i)).versions.back(); }
	std::string memory_file() const { return sig_memory_path(install_state.dest_dir_path); }
	// How often the log has said that a memory was not used.
	size_t times_told() const
	{
		std::string text = log();
		size_t n = 0;
		for (size_t at = text.find("every file is read afresh"); at != std::string::npos; at = text.find("every file is read afresh", at + 1)) ++n;
		return n;
	}

	// A change a moment before this is too close to the memory's writing for it to be trusted.
	static void let_the_moment_pass() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }
};


TEST_F(signature_memory_test, every_change_is_found_and_every_untouched_file_comes_from_the_memory)
{
	struct change_struct {
		const char* what;
		std::function<void(signature_memory_test&, const std::string&)> apply;
		std::string sig_after; // "" for the file's own new signature
	};
	const std::vector<change_struct> changes = {
		{"same size, time set back",
		 [](signature_memory_test&, const std::string& path) {
			 // as a careful tool would after a change
			 fs::file_time_type mtime = fs::last_write_time(path);
			 std::string same_size(size_t(fs::file_size(path)), 'x');
			 std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << same_size;
			 fs::last_write_time(path, mtime);
		 },
		 md5_of(std::string(content(0).size(), 'x'))},
		{"truncated", [](signature_memory_test&, const std::string& path) { fs::resize_file(path, 4); }, ""},
		{"replaced by a folder",
		 [](signature_memory_test&, const std::string& path) {
			 fs::remove(path);
			 fs::create_directory(path);
		 },
		 "NONE"},
		{"deleted", [](signature_memory_test&, const std::string& path) { fs::remove(path); }, "NONE"},
		{"touched only",
		 [](signature_memory_test&, const std::string& path) { fs::last_write_time(path, fs::file_time_type::clock::now()); },
		 ""},
	};
	const int untouched = 20;
	std::string text = make_tree(int(changes.size()) + untouched);
	let_the_moment_pass();
	EXPECT_EQ(examine(text), 0);
	EXPECT_EQ(examine(text), int(changes.size()) + untouched);

	for (size_t i = 0; i < changes.size(); ++i) changes[i].apply(*this, dest(name(int(i))));
	EXPECT_EQ(examine(text), untouched);
	for (size_t i = 0; i < changes.size(); ++i) {
		std::string want = changes[i].sig_after;
		if (want.empty()) want = md5_of(get(name(int(i))));
		EXPECT_EQ(std::string(current(int(i)).sig_have), want) << changes[i].what;
	}
	EXPECT_EQ(current(4).on_disk, 1) << "touched only";
	for (int i = int(changes.size()); i < int(changes.size()) + untouched; ++i) EXPECT_EQ(current(i).on_disk, 1) << name(i);
}

TEST_F(signature_memory_test, a_file_changed_close_to_the_writing_of_the_memory_is_read_again)
{
	std::string text = make_tree(3);
	// Written within the same moment as the files: not trusted, however often it is written again.
	EXPECT_EQ(examine(text), 0);
	EXPECT_EQ(examine(text), 0);
	let_the_moment_pass();
	EXPECT_EQ(examine(text), 0); // written now, 2 seconds after the files' last change
	EXPECT_EQ(dir_progress[1].message2, "Currently EXAMINING the hard disk.");
	EXPECT_EQ(examine(text), 3);
	// The display shows each file before it is taken: the last one after two from the memory.
	EXPECT_EQ(dir_progress[1].message2, "Currently EXAMINING the hard disk: 2 signatures from memory.");
}

TEST_F(signature_memory_test, a_damaged_or_foreign_memory_is_ignored)
{
	std::string text = make_tree(4);
	let_the_moment_pass();
	examine(text);
	const std::string good = read_file(memory_file());
	ASSERT_FALSE(good.empty());
	ASSERT_EQ(examine(text), 4);

	std::string other_dest = good;
	other_dest.replace(other_dest.find("DEST ") + 5, install_state.dest_dir_path.size(), box.path("home/Velmora 8/"));
	std::string one_digit = good;
	size_t sig_at = one_digit.find(md5_of(content(2)));
	one_digit[sig_at] = one_digit[sig_at] == '0' ? '1' : '0';
	const std::pair<const char*, std::string> damages[] = {
		{"cut short", good.substr(0, good.size() / 2)},
		{"without its end", good.substr(0, good.rfind("END "))},
		{"a digit of a signature changed", one_digit},
		{"another destination's", other_dest},
		{"another kind of file", "I\n1 version\nINSTALLER\n" + good.substr(good.find("DEST "))},
		{"empty", ""},
	};
	for (const auto& [what, damaged] : damages) {
		std::ofstream(memory_file(), std::ios::binary | std::ios::trunc) << damaged;
		size_t told_before = times_told();
		EXPECT_EQ(examine(text), 0) << what;
		for (int i = 0; i < 4; ++i) EXPECT_EQ(std::string(current(i).sig_have), md5_of(content(i))) << what;
		EXPECT_EQ(times_told(), told_before + !damaged.empty()) << what;
	}
	// The examination that ignored it wrote a sound one.
	let_the_moment_pass();
	examine(text);
	EXPECT_EQ(examine(text), 4);
}

TEST_F(signature_memory_test, a_cache_folder_the_paths_cannot_carry_means_no_memory)
{
	std::string text = make_tree(2);
	let_the_moment_pass();
	const std::string cache = getenv("XDG_CACHE_HOME");
	const std::pair<const char*, std::string> folders[] = {
		{"relative, with a backslash", "odd\\cache"},
		{"too long for a path", box.path(std::string(5000, 'x'))},
	};
	for (const auto& [what, folder] : folders) {
		setenv("XDG_CACHE_HOME", folder.c_str(), 1);
		EXPECT_EQ(examine(text), 0) << what;
		EXPECT_EQ(examine(text), 0) << what;
		EXPECT_EQ(std::string(current(1).sig_have), md5_of(content(1))) << what;
	}
	setenv("XDG_CACHE_HOME", cache.c_str(), 1);
	EXPECT_FALSE(fs::exists("odd\\cache"));
}

TEST_F(signature_memory_test, a_full_examination_reads_every_file_and_renews_the_memory)
{
	std::string text = make_tree(3);
	let_the_moment_pass();
	examine(text);
	cmdline.options["--full"] = "";
	EXPECT_EQ(examine(text), 0);
	cmdline.options.erase("--full");
	full_examination = 1;
	EXPECT_EQ(examine(text), 0);
	full_examination = 0;
	EXPECT_EQ(examine(text), 3);
}

TEST_F(signature_memory_test, files_the_engine_installed_come_from_the_memory_without_being_read)
{
	disc.write_marker();
	std::string text = directory_header() + "DIR Velmora 9/\n";
	for (int i = 0; i < 3; ++i) {
		disc.add_file("Velmora 9/" + name(i), content(i));
		if (i == 0) text += file_line(0, 840, md5_of("an earlier version"), name(i));
		text += file_line(0, 900, md5_of(content(i)), name(i));
	}
	put(name(0), "an earlier version"); // noted by the examination, then again by the engine
	EXPECT_EQ(examine(text), 0);
	ASSERT_EQ(install(), 1);
	let_the_moment_pass();
	save_remembered(install_state.dest_dir_path);
	// Changed behind the engine's back after it installed: read again.
	put(name(2), "another content");
	EXPECT_EQ(examine(text), 2);
	EXPECT_EQ(std::string(current(2).sig_have), md5_of("another content"));
}

} // namespace
