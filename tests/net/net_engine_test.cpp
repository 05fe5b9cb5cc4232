// The install engine's download path against real mirrors: streams in slots 2 to 5 growing with the
// rate, downloads into parts in the cache that a later try continues, another server after a failure
// or a bad archive, retries that wait longer after each failure, and a schedule reset that ends the
// transfers in flight.
#include <algorithm>
#include <filesystem>

#include "installer/core/archive_intake.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/servers.h"
#include "installer/core/install_state.h"
#include "io/zip.h"
#include "mirror_fixture.h"
#include "net/http.h"
#include "support/script_server.h"

namespace fs = std::filesystem;

namespace {

class net_engine_test : public mirror_test {
protected:
	void SetUp() override
	{
		mirror_test::SetUp();
		one = std::make_unique<nginx_fixture>();
		two = std::make_unique<nginx_fixture>();
	}

	std::unique_ptr<nginx_fixture> one, two;

	// Both mirrors in the list, the first one without the archives named (paths below the
	// installation folder); the directory file fetched from them.
	void two_mirrors(const std::set<std::string>& missing_on_one)
	{
		std::set<std::string> missing;
		for (const std::string& rel : missing_on_one) missing.insert(archive_of(rel));
		publish(*one, "/one/", missing);
		publish(*two, "/two/");
		use_mirrors({{one->server(), "/one/"}, {two->server(), "/two/"}});
		fetch_directory(5000);
		ASSERT_EQ(install_state.stage(), directory_stage::extracted);
	}

	// A file's archive on a mirror, below the prefix.
	static std::string archive_of(const std::string& rel)
	{
		return name + "/" + rel + (rel.find("Global Scenery") != std::string::npos ? ".7z" : ".zip");
	}
	// The same as the access log shows it.
	static std::string logged(const std::string& prefix, const std::string& rel)
	{
		static const std::map<char, std::string> escapes = {{' ', "%20"}, {'#', "%23"}, {'%', "%25"}, {'?', "%3F"}};
		std::string out = prefix;
		for (char c : archive_of(rel)) out += escapes.count(c) ? escapes.at(c) : std::string(1, c);
		return out;
	}

	// What the temporary folder holds besides the directory file, and the download parts in the cache.
	std::vector<std::string> temp_leftovers() const
	{
		std::vector<std::string> out;
		for (const fs::directory_entry& e : fs::directory_iterator(install_state.temp_path))
			if (e.path().filename() != "directory.txt") out.push_back(e.path().filename().string());
		for (const std::string& part : cache_files()) out.push_back("cache/" + part);
		return out;
	}
	// A body of an archive of `size` bytes cut in the middle, then its rest or the whole file again.
	void cut_and_continue(size_t size)
	{
		author({{900, {{"a.txt", test_bytes(size, 11)}}}});
		ASSERT_EQ(zip_to_file(disc + name + "/directory.txt.zip", install_state.temp_path), 0);
		std::string archive = read_file(disc + name + "/" + name + "/a.txt.zip");
		ASSERT_GT(archive.size(), size);
		size_t half = archive.size() / 2;
		std::string first = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\nETag: \"v1\"\r\n\r\n";
		struct case_struct {
			const char* what;
			std::string answer; // the second answer, to a request for the rest
		} cases[] = {
			{"the rest", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(half) + "-" +
			                 std::to_string(archive.size() - 1) + "/" + std::to_string(archive.size()) +
			                 "\r\nContent-Length: " + std::to_string(archive.size() - half) + "\r\n\r\n" + archive.substr(half)},
			{"the whole file again", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\nETag: \"v2\"\r\n\r\n" +
			                             archive},
		};
		for (const case_struct& c : cases) {
			SCOPED_TRACE(c.what);
			script_server cut(script_server::per_connection{}, {{read_request(), send_bytes(first + archive.substr(0, half)), wait_gate(), reset_connection()},
			                                      {read_request(), send_bytes(c.answer), end_connection()}});
			use_mirrors({{cut.server(), "/cut/"}});
			install_state.dest_dir_path = box.path(std::string("dest ") + c.what + " " + std::to_string(size) + "/" + name + "/");
			EXPECT_EQ(install(300), 0);
			down_class* held = nullptr;
			for (int o = 2; o < http_slots; ++o)
				if (http.down[o]) held = http.down[o];
			ASSERT_NE(held, nullptr) << log();
			ASSERT_EQ(held->mReceivedPayload, int(half));
			cut.open_gate(); // the connection breaks: the attempt fails
			int result = 0;
			for (int calls = 0; calls < 50000 && result == 0; ++calls) {
				result = grab_files();
				pause_a_little();
			}
			EXPECT_EQ(result, 1);
			EXPECT_TRUE(read_file(install_state.dest_dir_path + "a.txt") == test_bytes(size, 11));
			std::string asked = cut.request();
			size_t second = asked.find("GET ", 1);
			ASSERT_NE(second, std::string::npos) << asked;
			EXPECT_EQ(asked.find("Range:"), second + asked.substr(second).find("Range:")) << "only the retry asks for a range";
			EXPECT_NE(asked.find("Range: bytes=" + std::to_string(half) + "-\r\n", second), std::string::npos) << asked;
			EXPECT_NE(asked.find("If-Range: \"v1\"\r\n", second), std::string::npos) << asked;
			EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
			reset_schedule();
		}
	}
	std::vector<std::string> cache_files() const
	{
		std::vector<std::string> out;
		if (box.exists("home/.cache/velmora"))
			for (const fs::directory_entry& e : fs::directory_iterator(box.path("home/.cache/velmora")))
				if (!e.path().filename().string().starts_with("signatures-")) out.push_back(e.path().filename().string());
		std::sort(out.begin(), out.end());
		return out;
	}
};

// The files of a tree, without its folders.
release_files files_in(const std::map<std::string, std::string>& tree)
{
	release_files out;
	for (const auto& [rel, content] : tree)
		if (content != "<folder>") out[rel] = content;
	return out;
}

TEST_F(net_engine_test, older_installation_is_updated_from_two_mirrors_like_a_fresh_install)
{
	release_files r840 = {
		{"Resources/readme.txt", "read me"},
		{"Old/Deep/dropped.txt", "gone in 900"},
		{"Aircraft/Cessna 172/c172.acf", test_bytes(30000, 1)},
		{"Global Scenery/+40-120/+47-122.dsf", test_bytes(40000, 2)},
		{"Velmora", "program 840"},
	};
	for (int i = 0; i < 12; ++i) r840["Aircraft/fleet/plane " + std::to_string(i) + ".acf"] = test_bytes(8000 + 1000 * i, 10 + i);
	release_files r900 = r840;
	r900.erase("Old/Deep/dropped.txt");
	r900["Aircraft/Cessna 172/c172.acf"] = test_bytes(30000, 101);
	r900["Global Scenery/+40-120/+47-122.dsf"] = test_bytes(40000, 102);
	r900["Velmora"] = "program 900";
	for (int i = 0; i < 16; i += 2) r900["Aircraft/fleet/plane " + std::to_string(i) + ".acf"] = test_bytes(9000 + 700 * i, 200 + i);
	r900["Resources/100% sure #1?.txt"] = "a name a server would misread";
	r900["Velmora-mac"] = "not for this system";
	author({{840, r840}, {900, r900}}, {"2=Velmora", "1=Velmora-mac"});
	const std::set<std::string> missing = {"Aircraft/fleet/plane 14.acf", "Global Scenery/+40-120/+47-122.dsf",
	                                       "Resources/100% sure #1?.txt", "Velmora"};
	two_mirrors(missing);
	ASSERT_EQ(install_state.install_name, name);

	install_state.dest_dir_path = box.path("fresh/" + name + "/");
	ASSERT_EQ(install(20000), 1);
	const int readme_fetches = requests_for(one->access_log(), logged("/one/", "Resources/readme.txt"), 200) +
	                           requests_for(two->access_log(), logged("/two/", "Resources/readme.txt"), 200);
	EXPECT_GE(readme_fetches, 1);
	std::map<std::string, std::string> fresh = tree_of(install_state.dest_dir_path);
	release_files expected = r900;
	expected.erase("Velmora-mac");
	EXPECT_TRUE(files_in(fresh) == expected);
	// Stream k in slot k + 2; how many streams the rate earns depends on how busy the machine is.
	// A download on loopback may also start and end within one call, so not every slot is seen busy;
	// on a loaded machine none may be (the transfer held by a server below shows stream 0 in slot 2).
	EXPECT_GE(most_streams, 2);
	for (int slot : slots_seen) EXPECT_TRUE(slot >= 2 && slot < 2 + most_streams) << slot;

	// The older installation: what release 840 installed.
	install_state.dest_dir_path = box.path("old/" + name + "/");
	for (const auto& [rel, content] : r840) box.write("old/" + name + "/" + rel, content);
	ASSERT_EQ(install(20000), 1);
	EXPECT_EQ(install_state.dest_dir_path, box.path("old/" + name + "/")); // renamed to the name it already had
	std::map<std::string, std::string> updated = tree_of(install_state.dest_dir_path);
	EXPECT_TRUE(updated == fresh);
	EXPECT_FALSE(box.exists("old/" + name + "/Old"));

	for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], i + 1 == results.size()) << i;
	EXPECT_EQ(install_state.got_failed_install, 0);
	EXPECT_EQ(install_state.got_404, 0);
	EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
	for (const std::string& rel : missing) EXPECT_EQ(requests_for(one->access_log(), logged("/one/", rel), 200), 0) << rel;
	EXPECT_GE(requests_for(one->access_log(), logged("/one/", "Aircraft/Cessna 172/c172.acf"), 200), 1);
	EXPECT_GE(requests_for(two->access_log(), logged("/two/", "Velmora"), 200), 1);
	EXPECT_EQ(requests_for(one->access_log(), logged("/one/", "Resources/readme.txt"), 200) +
	              requests_for(two->access_log(), logged("/two/", "Resources/readme.txt"), 200),
	          readme_fetches); // unchanged since 840: the update does not fetch it
	EXPECT_GE(requests_for(two->access_log(), logged("/two/", "Resources/100% sure #1?.txt"), 200), 1);
	EXPECT_NE(log().find("HTTP Error for " + box.path("home/.cache/velmora/")), std::string::npos);
	EXPECT_EQ(log().find("(engine line"), std::string::npos);
}

// The first failure: shown with the file's path on the server that failed, the file handed out
// again, the stream on it, its temporary archive gone; then the other mirror serves it.
TEST_F(net_engine_test, a_failed_download_is_shown_and_retried_by_its_stream_alone)
{
	author({{900, {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}}});
	two_mirrors({"a.txt"});
	install_state.dest_dir_path = box.path("dest/" + name + "/");
	ASSERT_EQ(read_directory(install_state.temp_path + "directory.txt", "Scanning..."), directory_stage::compared);
	reset_schedule();
	make_dirs();
	ASSERT_EQ(choose_files(), 1);
	// Another stream's success may clear the failure texts within the same call: the log keeps it.
	int result = 0;
	for (int calls = 0; calls < 20000 && result == 0; ++calls) {
		result = grab_files();
		pause_a_little();
	}
	EXPECT_NE(log().find("HTTP Error for "), std::string::npos);
	EXPECT_EQ(result, 1);
	EXPECT_EQ(box.read("dest/" + name + "/a.txt"), "first");
	// The mirror that failed waits a jittered half second to a second: a slow machine may ask it again.
	EXPECT_GE(requests_for(one->access_log(), logged("/one/", "a.txt"), 404), 1);
	EXPECT_EQ(requests_for(two->access_log(), logged("/two/", "a.txt"), 200), 1);
	EXPECT_EQ(install_state.got_404, 0);
	// Each file is fetched once.
	for (const char* rel : {"b.txt", "c.txt"})
		EXPECT_EQ(requests_for(one->access_log(), logged("/one/", rel), 200) + requests_for(two->access_log(), logged("/two/", rel), 200), 1)
			<< rel;
}

// A file that no mirror has: no alert and no end, the download is tried again on both mirrors, each
// waiting longer after every failure, and its failure is written to the log once per mirror; the other
// files are installed meanwhile. Quitting then ends the transfers in flight.
TEST_F(net_engine_test, a_file_no_mirror_has_is_retried_without_end)
{
	release_files files;
	for (int i = 0; i < 6; ++i) files["f" + std::to_string(i) + ".txt"] = test_bytes(3000, i);
	files["zz/missing.txt"] = "on no mirror";
	author({{900, files}});
	two_mirrors({"zz/missing.txt"});
	fs::remove(two->web_root + "two/" + archive_of("zz/missing.txt"));
	install_state.dest_dir_path = box.path("dest/" + name + "/");
	EXPECT_EQ(install(4000), 0);
	for (int r : results) EXPECT_EQ(r, 0);
	EXPECT_EQ(install_schedule.dir_done, 0);
	EXPECT_EQ(install_state.got_failed_install, 0);
	EXPECT_FALSE(box.exists("dest/" + name + "/zz/missing.txt"));
	for (int i = 0; i < 6; ++i) EXPECT_TRUE(box.read("dest/" + name + "/f" + std::to_string(i) + ".txt") == files["f" + std::to_string(i) + ".txt"]) << i;
	// Over the seconds of 4000 calls, each mirror is asked at 0, 1 and 3 seconds, maybe at 7.
	for (auto& [web, prefix] : {std::pair{one.get(), "/one/"}, std::pair{two.get(), "/two/"}}) {
		int asked = requests_for(web->access_log(), logged(prefix, "zz/missing.txt"), 404);
		EXPECT_GE(asked, 2) << prefix;
		EXPECT_LE(asked, 4) << prefix;
	}
	std::string text = log();
	int dumps = 0;
	for (size_t at = text.find("HTTP Error for "); at != std::string::npos; at = text.find("HTTP Error for ", at + 1)) ++dumps;
	EXPECT_EQ(dumps, 2);
	EXPECT_EQ(text.find("(engine line"), std::string::npos); // no alert

	reset_schedule(); // Quit
	for (int o = 2; o < 6; ++o) EXPECT_EQ(http.down[o], nullptr) << o;
	EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
}

// A good archive whose file the destination cannot take (a folder stands in its place): the worker's
// account reaches the log ahead of the alert, the installation ends as failed and not complete, and no
// temporary archive stays behind.
TEST_F(net_engine_test, a_file_the_destination_cannot_take_fails_the_installation)
{
	author({{900, {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}}}});
	publish(*one, "/one/");
	use_mirrors({{one->server(), "/one/"}});
	fetch_directory(5000);
	install_state.dest_dir_path = box.path("dest/" + name + "/");
	fs::create_directories(install_state.dest_dir_path + "b.txt");
	EXPECT_EQ(install(5000), 1);
	EXPECT_EQ(install_state.got_failed_install, 1);
	EXPECT_EQ(install_schedule.dir_done, 0);
	reset_schedule(); // as the screen does when the engine ends
	std::string text = log();
	size_t worker_said = text.find("Zip to file failed with error 21. file = ");
	size_t alert = text.find("The installer cannot extract a file.\n");
	ASSERT_NE(worker_said, std::string::npos);
	ASSERT_NE(alert, std::string::npos);
	EXPECT_LT(worker_said, alert);
	EXPECT_NE(text.find("Destination: " + install_state.dest_dir_path + "b.txt\n"), std::string::npos);
	EXPECT_TRUE(fs::is_directory(install_state.dest_dir_path + "b.txt"));
	EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
}

// A mirror that serves a bad archive for a file: that is a failed download, and the file comes from the
// other mirror; nothing bad is installed and nothing is left over.
TEST_F(net_engine_test, a_bad_archive_from_a_mirror_is_fetched_again_from_another)
{
	release_files r840 = {{"a.txt", "first 840"}, {"b.txt", "second 840"}, {"c.txt", "third"}};
	release_files r900 = {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}};
	author({{840, r840}, {900, r900}});
	const std::string good = read_file(disc + name + "/" + archive_of("b.txt"));
	box.write("stale/b.txt", r840["b.txt"]);
	ASSERT_EQ(run_shell("cd " + shell_quote(box.path("stale")) + " && zip -q b.zip b.txt"), 0);
	struct {
		const char* what;
		std::string archive; // what mirror one serves for b.txt
	} cases[] = {
		{"not an archive", "<html>Service Unavailable</html>"},
		{"damaged", good.substr(0, good.size() - 30)},
		{"damaged in its data", [&] {
			 std::string a = good; // its first byte of data changed
			 auto le16 = [&](size_t at) { return size_t(uint8_t(a[at])) | size_t(uint8_t(a[at + 1])) << 8; };
			 a[30 + le16(26) + le16(28)] ^= 0x55;
			 return a;
		 }()},
		{"stale", box.read("stale/b.zip")},
		{"another file's", read_file(disc + name + "/" + archive_of("c.txt"))},
	};
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		fs::remove_all(box.path("dest"));
		one = std::make_unique<nginx_fixture>();
		two = std::make_unique<nginx_fixture>();
		install_state.set_stage(directory_stage::searching);
		install_state.sel_server = 0;
		two_mirrors({});
		one->put("one/" + archive_of("b.txt"), c.archive);
		install_state.dest_dir_path = box.path("dest/" + name + "/");
		for (const auto& [rel, content] : r840) box.write("dest/" + name + "/" + rel, content);
		EXPECT_EQ(install(20000), 1);
		EXPECT_EQ(install_state.got_failed_install, 0);
		EXPECT_EQ(install_schedule.dir_done, 1);
		EXPECT_TRUE(files_in(tree_of(install_state.dest_dir_path)) == r900);
		EXPECT_GE(requests_for(one->access_log(), logged("/one/", "b.txt"), 200), 1);
		EXPECT_GE(requests_for(two->access_log(), logged("/two/", "b.txt"), 200), 1);
		EXPECT_NE(log().find("The archive /one/" + archive_of("b.txt") + " from " + one->server() + " is not usable: "),
		          std::string::npos);
		EXPECT_EQ(log().find("(engine line"), std::string::npos); // no alert
		reset_schedule();
		EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
	}
}

// A mirror that answers with far more than the directory file lists (here 3 MB for a file of a few
// bytes) is cut off at once: the file comes from the other mirror, and nothing of the answer stays.
TEST_F(net_engine_test, an_archive_larger_than_listed_is_cut_off_and_fetched_from_another_mirror)
{
	release_files r900 = {{"a.txt", "first"}, {"b.txt", "second"}};
	author({{900, r900}});
	one = std::make_unique<nginx_fixture>();
	two = std::make_unique<nginx_fixture>();
	two_mirrors({});
	one->put("one/" + archive_of("b.txt"), test_bytes(3000000, 7));
	install_state.dest_dir_path = box.path("dest/" + name + "/");
	EXPECT_EQ(install(20000), 1);
	EXPECT_EQ(install_state.got_failed_install, 0);
	EXPECT_TRUE(files_in(tree_of(install_state.dest_dir_path)) == r900);
	EXPECT_GE(requests_for(two->access_log(), logged("/two/", "b.txt"), 200), 1);
	EXPECT_NE(log().find("the answer is larger than the "), std::string::npos) << log();
	reset_schedule();
	EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
}

// Resetting the schedule while a stream is in the middle of a download ends that transfer and removes
// its part, which an answer without a validator leaves no way to continue.
TEST_F(net_engine_test, a_reset_ends_the_transfer_in_flight_and_removes_a_part_it_cannot_continue)
{
	author({{900, {{"a.txt", "first"}}}});
	ASSERT_EQ(zip_to_file(disc + name + "/directory.txt.zip", install_state.temp_path), 0);
	// Within the most bytes the file may have (its listed size and a margin of 64 KB).
	script_server held({read_request(), send_bytes("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n\r\n" + std::string(5000, 'x')),
	                    wait_gate()});
	use_mirrors({{held.server(), "/held/"}});
	install_state.dest_dir_path = box.path("dest/" + name + "/");
	EXPECT_EQ(install(2000), 0);
	// Stopped by the call limit while the server holds the rest back.
	ASSERT_NE(http.down[2], nullptr);
	ASSERT_EQ(http.down[2]->mReceivedPayload, 5000);
	EXPECT_EQ(cache_files().size(), 1u);
	EXPECT_NEAR(install_state.crnt_file_rat, 0.10f, 1e-6);

	reset_schedule();
	EXPECT_EQ(http.down[2], nullptr);
	EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
	for (int k = 0; k < 4; ++k) EXPECT_EQ(install_schedule.stream_active[k], k < 2) << k; // an update starts with two streams

	// The next installation fetches its file afresh, from the mirror now in the list.
	publish(*one, "/one/");
	use_mirrors({{one->server(), "/one/"}});
	EXPECT_EQ(install(5000), 1);
	EXPECT_EQ(box.read("dest/" + name + "/a.txt"), "first");
}

// A body cut in the middle is kept, and the next try asks for the rest with the validator of the
// first answer: a 206 is appended, a 200 (the file changed meanwhile) starts the part over. Either way
// the file ends as the manifest says and nothing of it is left in the cache.
TEST_F(net_engine_test, a_cut_download_is_continued_by_range_or_started_over)
{
	cut_and_continue(60000);
}

// The same with an archive too large to be held in memory: it goes to its part as it comes.
TEST_F(net_engine_test, a_large_cut_download_is_continued_by_range_or_started_over)
{
	cut_and_continue(intake_memory * 5 / 2);
}

// The same from a scripted server that answers once, as a plain web server would, with a bad archive:
// the file comes from the real mirror after it, and the scripted one waits out its failure.
TEST_F(net_engine_test, a_bad_archive_from_a_scripted_mirror_is_fetched_again_from_the_next)
{
	author({{900, {{"b.txt", "second"}}}}); // one file: the scripted mirror is asked once
	const std::string good = read_file(disc + name + "/" + archive_of("b.txt"));
	box.write("stale/b.txt", "second 840");
	box.write("stale/c.txt", "third");
	ASSERT_EQ(run_shell("cd " + shell_quote(box.path("stale")) + " && zip -q b.zip b.txt && zip -q c.zip c.txt"), 0);
	struct {
		const char* what;
		std::string archive; // what the scripted mirror serves for b.txt
	} cases[] = {
		{"not an archive", "<html>Service Unavailable</html>"},
		{"damaged", good.substr(0, good.size() - 30)},
		{"damaged in its data", [&] {
			 std::string a = good; // its first byte of data changed
			 auto le16 = [&](size_t at) { return size_t(uint8_t(a[at])) | size_t(uint8_t(a[at + 1])) << 8; };
			 a[30 + le16(26) + le16(28)] ^= 0x55;
			 return a;
		 }()},
		{"stale", box.read("stale/b.zip")},
		{"another file's", box.read("stale/c.zip")},
	};
	publish(*two, "/two/");
	for (auto& c : cases) {
		SCOPED_TRACE(c.what);
		script_server bad({read_request(),
		                   send_bytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.archive.size()) + "\r\n\r\n" + c.archive),
		                   end_connection()});
		use_mirrors({{bad.server(), "/bad/"}, {two->server(), "/two/"}});
		install_state.sel_server = 0;
		ASSERT_EQ(zip_to_file(disc + name + "/directory.txt.zip", install_state.temp_path), 0);
		install_state.dest_dir_path = box.path(std::string("dest ") + c.what + "/" + name + "/");
		EXPECT_EQ(install(20000), 1);
		EXPECT_EQ(install_state.got_failed_install, 0);
		EXPECT_EQ(box.read(std::string("dest ") + c.what + "/" + name + "/b.txt"), "second");
		EXPECT_NE(bad.request().find("GET /bad/" + std::string("Velmora%209.00/b.txt.zip")), std::string::npos) << bad.request();
		EXPECT_GE(requests_for(two->access_log(), logged("/two/", "b.txt"), 200), 1);
		EXPECT_NE(log().find("The archive /bad/" + archive_of("b.txt") + " from " + bad.server() + " is not usable: "),
		          std::string::npos);
		EXPECT_FALSE(server_ready(0)); // the scripted mirror waits out its failure
		EXPECT_TRUE(server_ready(1));
		reset_schedule();
		EXPECT_EQ(temp_leftovers(), std::vector<std::string>{});
	}
}

} // namespace
