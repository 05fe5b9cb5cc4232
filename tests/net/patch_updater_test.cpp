// Updates that download a patch in place of the whole archive, against a real nginx mirror: whatever
// happens to the patch, every update ends with the release's files, byte for byte.
#include <filesystem>
#include <fstream>

#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/install_state.h"
#include "installer/core/patch_index.h"
#include "mirror_fixture.h"
#include "runtime/cmdline.h"

namespace fs = std::filesystem;

namespace {

const std::string plane = "Aircraft/c172.acf";
const std::string other = "Resources/readme.txt"; // unchanged: neither patch nor archive

std::string edited(std::string s)
{
	for (size_t at = 1000; at + 100 < s.size(); at += 37000) s.replace(at, 40, std::string(40, char('a' + at % 26)));
	return s;
}
std::string inserted(std::string s) { return s.insert(s.size() / 3, test_bytes(1500, 77)); }
std::string deleted(std::string s) { return s.erase(s.size() / 2, 2500); }
std::string rewritten(std::string) { return test_bytes(300000, 99); }

// What goes wrong on the way, if anything.
enum class fault { none, user_changed, patch_damaged, other_format, result_wrong, patch_missing, no_list };

struct update_case_struct {
	const char* name;
	std::string (*change)(std::string);
	fault what;
	bool patch_used; // the file was made from its patch, not its archive
};

const update_case_struct update_cases[] = {
	{"edits", edited, fault::none, true},
	{"insertion", inserted, fault::none, true},
	{"deletion", deleted, fault::none, true},
	{"rewritten whole: no patch is kept", rewritten, fault::none, false},
	{"changed by the user: the archive", edited, fault::user_changed, false},
	{"damaged patch: the archive", edited, fault::patch_damaged, false},
	{"a patch of another format (the zstd tool's): the archive", edited, fault::other_format, false},
	{"result with the wrong signature: the archive", inserted, fault::result_wrong, false},
	{"missing patch: the archive", edited, fault::patch_missing, false},
	{"no list of SHA-256 signatures: checked by MD5", edited, fault::no_list, true},
};

class patch_updater_test : public mirror_test {
protected:
	void TearDown() override
	{
		select_alert_asker = nullptr;
		cmdline.options.erase("--allow-unsigned");
		patch_index.clear();
		mirror_test::TearDown();
	}
	// The patch's path below a mirror's prefix: the only file under patches/ on the disc.
	std::string patch_on_disc() const
	{
		for (const fs::directory_entry& e : fs::directory_iterator(disc + name + "/patches")) return "patches/" + e.path().filename().string();
		return "";
	}
	// A mirror on `web` with patches for one file, edited from release 840 (installed) to 900; the directory
	// file fetched. Release 900's content of the file.
	std::string one_edited_file(const nginx_fixture& web)
	{
		patches = true;
		std::string r840 = test_bytes(300000, 1), r900 = edited(r840);
		author({{840, {{plane, r840}}}, {900, {{plane, r900}}}});
		publish(web, "/one/");
		use_mirrors({{web.server(), "/one/"}});
		box.write("home/" + name + "/" + plane, r840);
		fetch_directory(5000);
		return r900;
	}
};

std::string logged(const std::string& path)
{
	std::string out = "/one/";
	for (char c : path) out += c == ' ' ? "%20" : std::string(1, c);
	return out;
}

TEST_F(patch_updater_test, every_update_ends_with_the_release)
{
	int row = 0;
	for (const update_case_struct& c : update_cases) {
		SCOPED_TRACE(c.name);
		TearDown(); // each row from a fresh start, in a new destination
		fs::remove_all(box.path("home"));
		SetUp();
		patches = true;
		sign_key = VELMORA_BUILD_KEY;
		if (c.what == fault::no_list) {
			sign_key.clear();
			cmdline.options["--allow-unsigned"] = "";
		}
		release_files r840 = {{plane, test_bytes(300000, 1)}, {other, "read me"}};
		release_files r900 = r840;
		r900[plane] = c.change(r840[plane]);
		author({{840, r840}, {900, r900}}, {}, "disc" + std::to_string(++row));
		std::string patch = c.change == rewritten ? "" : patch_on_disc();
		ASSERT_EQ(patch.empty(), c.change == rewritten);
		nginx_fixture web;
		std::set<std::string> missing;
		if (c.what == fault::patch_missing) missing.insert(patch);
		if (c.what == fault::no_list) missing.insert("directory.sha256");
		publish(web, "/one/", missing);
		if (c.what == fault::patch_damaged) {
			std::fstream f(web.web_root + "one/" + patch, std::ios::in | std::ios::out | std::ios::binary);
			f.seekp(60); // in the frame, after the header of one segment
			f.write("damage", 6);
		}
		if (c.what == fault::other_format) {
			box.write("r840", r840[plane]);
			box.write("r900", r900[plane]);
			ASSERT_EQ(run_shell("zstd -qf --patch-from=" + shell_quote(box.path("r840")) + " " + shell_quote(box.path("r900")) + " -o " +
			                    shell_quote(web.web_root + "one/" + patch)),
			          0);
		}
		use_mirrors({{web.server(), "/one/"}});
		release_files installed = r840;
		if (c.what == fault::user_changed) installed[plane] = deleted(r840[plane]);
		for (const auto& [rel, content] : installed) box.write("home/" + name + "/" + rel, content);
		select_alert_asker = [](const std::string&, int) { return int(select_replace); };
		fetch_directory(5000);
		ASSERT_EQ(install_state.stage(), directory_stage::extracted);
		each_call = [&] {
			// the installed copy changes after the examination found it to be release 840's
			if (c.what == fault::result_wrong && engine_calls == 0) box.write("home/" + name + "/" + plane, edited(r840[plane]));
		};
		EXPECT_EQ(install(20000), 1);
		each_call = nullptr;

		EXPECT_EQ(install_state.got_failed_install, 0);
		std::map<std::string, std::string> tree;
		for (const auto& [rel, content] : tree_of(box.path("home/" + name + "/")))
			if (content != "<folder>") tree[rel] = content;
		EXPECT_TRUE(tree == r900);
		const std::string access = web.access_log();
		EXPECT_EQ(requests_for(access, logged(name + "/" + plane + ".zip"), 200), c.patch_used ? 0 : 1);
		EXPECT_EQ(requests_for(access, logged(name + "/" + other + ".zip"), 200), 0);
		bool fell_back =
			c.what == fault::patch_damaged || c.what == fault::other_format || c.what == fault::result_wrong || c.what == fault::patch_missing;
		EXPECT_EQ(log().find("is not used") != std::string::npos, fell_back) << log();
		bool patch_fetched = c.patch_used || c.what == fault::patch_damaged || c.what == fault::other_format || c.what == fault::result_wrong;
		EXPECT_EQ(requests_for(access, logged(patch), 200), patch_fetched ? 1 : 0);
	}
}

// The progress counts what is downloaded: the patch, far smaller than the archive.
TEST_F(patch_updater_test, the_bytes_to_download_are_the_patches)
{
	nginx_fixture web;
	std::string r900 = one_edited_file(web);
	ASSERT_EQ(read_directory(install_state.temp_path + "directory.txt", "reading"), directory_stage::compared);
	uintmax_t patch_bytes = fs::file_size(disc + name + "/" + patch_on_disc());
	EXPECT_EQ(install_state.down_req, float((patch_bytes + 999) / 1000));
	EXPECT_LT(patch_bytes * 20, r900.size());
	EXPECT_EQ(install_state.disk_req, 300.0f);
	EXPECT_EQ(install(20000), 1);
	EXPECT_EQ(install_schedule.comp_down, install_state.down_req);
}

// --no-patches: the index is not even fetched, and the archive comes whole.
TEST_F(patch_updater_test, no_patches_takes_the_archives)
{
	nginx_fixture web;
	cmdline.options["--no-patches"] = "";
	std::string r900 = one_edited_file(web);
	EXPECT_EQ(install(20000), 1);
	EXPECT_EQ(box.read("home/" + name + "/" + plane), r900);
	EXPECT_EQ(requests_for(web.access_log(), logged("directory.patches"), 200), 0);
	EXPECT_EQ(requests_for(web.access_log(), logged(name + "/" + plane + ".zip"), 200), 1);
}

} // namespace
