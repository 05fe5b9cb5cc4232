// The network build's directory file: fetched with the marker file from the chosen mirror into the
// temporary folder, or from another mirror after a failure, with the failure shown meanwhile.
#include "installer/core/net_directory.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "installer/core/directory.h"
#include "installer/core/install_state.h"
#include "installer/core/progress.h"
#include "installer/unattended.h"
#include "mirror_fixture.h"
#include "net/http.h"
#include "runtime/cmdline.h"
#include "runtime/frame_clock.h"
#include "shell/main_loop.h"
#include "support/program.h"
#include "support/script_server.h"

namespace {

// A server on loopback that drips every answer a byte at a time (support/drip_server.py), the header
// too (`mode` "whole") or only the body ("body"); the first line of each request it took is in `requests`.
class drip_server {
public:
	drip_server(const std::string& mode, double pause_seconds, std::string log) : log_(std::move(log))
	{
		port_ = free_loopback_port();
		pid_ = start_program("/usr/bin/env",
		                     {"python3", std::string(VELMORA_SOURCE_DIR) + "/tests/support/drip_server.py", std::to_string(port_),
		                      std::to_string(pause_seconds), mode},
		                     log_);
		if (!wait_for_port(port_)) throw std::runtime_error("the dripping server did not start: " + read_file(log_));
	}
	~drip_server()
	{
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
	}
	drip_server(const drip_server&) = delete;
	drip_server& operator=(const drip_server&) = delete;

	std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
	std::string requests() const { return read_file(log_); }

private:
	std::string log_;
	int port_ = 0;
	pid_t pid_ = -1;
};

class net_directory_test : public mirror_test {
protected:
	static void SetUpTestSuite() { web = new nginx_fixture(); }
	static void TearDownTestSuite()
	{
		delete web;
		web = nullptr;
	}
	static nginx_fixture* web;

	void SetUp() override
	{
		mirror_test::SetUp();
		author({{900, {{"readme.txt", "read me"}, {"Aircraft/a.acf", "plane"}}}});
		directory_text = read_file_of(disc + name + "/directory.txt.zip");
	}

	// The directory file inside the disc's zip, as the fetch should leave it in the temporary folder.
	std::string read_file_of(const std::string& zip)
	{
		std::string out = box.path("expected/");
		EXPECT_EQ(run_shell("unzip -q -o " + shell_quote(zip) + " -d " + shell_quote(out)), 0);
		return box.read("expected/directory.txt");
	}

	// The fetch ended with the directory file in place and nothing else of it left behind.
	void expect_fetched()
	{
		EXPECT_EQ(install_state.stage(), directory_stage::extracted);
		EXPECT_EQ(install_state.got_404, 0);
		EXPECT_EQ(install_state.install_name, name);
		EXPECT_EQ(box.read("temp/directory.txt"), directory_text);
		EXPECT_FALSE(box.exists("temp/dvd_version.txt"));
		EXPECT_FALSE(box.exists("temp/directory.txt.zip"));
		EXPECT_EQ(http.down[1], nullptr);
	}

	std::string directory_text;
};
nginx_fixture* net_directory_test::web = nullptr;

TEST_F(net_directory_test, comes_from_the_chosen_mirror)
{
	publish(*web, "/good/");
	use_mirrors({{web->server(), "/good/"}});
	fetch_directory(5000);
	expect_fetched();
	EXPECT_EQ(requests_for(web->access_log(), "/good/dvd_version.txt", 200), 1);
	EXPECT_EQ(requests_for(web->access_log(), "/good/directory.txt.zip", 200), 1);
	net_directory_step(); // the screen stops calling once it is in; a stray call fetches nothing
	EXPECT_EQ(http.down[1], nullptr);
}

TEST_F(net_directory_test, without_servers_nothing_is_fetched)
{
	install_state.num_servers = 0;
	net_directory_step();
	EXPECT_EQ(install_state.stage(), directory_stage::searching);
	EXPECT_EQ(install_state.got_404, 0);
	for (int o = 0; o < http_slots; ++o) EXPECT_EQ(http.down[o], nullptr) << o;
}

// The first mirror fails in one way or another: the failure is shown with the path that failed,
// and another mirror is tried until one serves both files.
TEST_F(net_directory_test, a_failing_mirror_is_shown_and_another_one_tried)
{
	publish(*web, "/two/");
	struct {
		const char* what;
		std::string prefix;
		std::set<std::string> missing;
		std::string marker, directory; // replaced contents, when not empty
		bool refused;
		std::string failing;
	} cases[] = {
		{"marker missing (404)", "/m1/", {"dvd_version.txt"}, "", "", false, "/m1/dvd_version.txt"},
		{"directory missing (404)", "/m2/", {"directory.txt.zip"}, "", "", false, "/m2/directory.txt.zip"},
		{"marker is a web page", "/m3/", {}, "<html>moved</html>\n", "", false, "/m3/dvd_version.txt"},
		{"directory is not a zip", "/m4/", {}, "", "PK not really", false, "/m4/directory.txt.zip"},
		{"connection refused", "/m5/", {}, "", "", true, "/m5/dvd_version.txt"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		install_state.set_stage(directory_stage::searching);
		install_state.sel_server = 0;
		install_state.install_name = no_install_name;
		box.write("temp/directory.txt", "left from an earlier run");
		publish(*web, c.prefix, c.missing);
		if (!c.marker.empty()) web->put(c.prefix.substr(1) + "dvd_version.txt", c.marker);
		if (!c.directory.empty()) web->put(c.prefix.substr(1) + "directory.txt.zip", c.directory);
		std::string first = c.refused ? "127.0.0.1:" + std::to_string(free_loopback_port()) : web->server();
		use_mirrors({{first, c.prefix}, {web->server(), "/two/"}});

		fetch_directory(5000, true);
		ASSERT_EQ(install_state.got_404, 1);
		EXPECT_EQ(install_state.crnt_file_path, c.failing);
		EXPECT_EQ(install_state.stage(), directory_stage::searching);
		EXPECT_FALSE(box.exists("temp/dvd_version.txt"));
		EXPECT_FALSE(box.exists("temp/directory.txt.zip"));

		// The screen's pulses go on; the first mirror may be drawn again, but lower entries are only
		// preferred, so the second one serves it before long.
		fetch_directory(20000);
		expect_fetched();
		EXPECT_GE(requests_for(web->access_log(), "/two/directory.txt.zip", 200), 1);
	}
	EXPECT_NE(log().find("Cannot use /m3/dvd_version.txt from " + web->server() + ": it is not a marker file\n"), std::string::npos);
	EXPECT_NE(log().find("Cannot use /m4/directory.txt.zip from " + web->server() + ": "), std::string::npos);
}

// A mirror whose directory file has a path that leaves the installation is a bad mirror, not a
// reason to end the program: the file is refused, the failure shown, and another mirror serves it.
TEST_F(net_directory_test, a_directory_file_leaving_the_installation_is_fetched_from_another_mirror)
{
	publish(*web, "/good/");
	publish(*web, "/evil/");
	box.write("evil/directory.txt", directory_text + "FILE 0 0 900 1 1 0123456789abcdef0123456789abcdef ../../escape.txt\n");
	ASSERT_EQ(run_shell("cd " + shell_quote(box.path("evil")) + " && zip -q directory.txt.zip directory.txt"), 0);
	web->put("evil/directory.txt.zip", box.read("evil/directory.txt.zip"));
	use_mirrors({{web->server(), "/evil/"}, {web->server(), "/good/"}});
	srand(7);
	cmdline.options["--allow-unsigned"] = ""; // the changed directory file is read, not refused for its signature

	int refused = 0;
	directory_stage result = directory_stage::searching;
	for (int round = 0; round < 50 && result != directory_stage::compared; ++round) {
		install_state.set_stage(directory_stage::searching);
		fetch_directory(5000);
		ASSERT_EQ(install_state.stage(), directory_stage::extracted);
		result = read_directory(install_state.temp_path + "directory.txt", "Scanning");
		if (result == directory_stage::compared) break;
		ASSERT_EQ(result, directory_stage::searching);
		++refused;
		EXPECT_EQ(install_state.got_404, 1);
		EXPECT_EQ(install_state.crnt_file_path, "/evil/directory.txt.zip");
		EXPECT_TRUE(sim_info.files.empty());
	}
	ASSERT_EQ(result, directory_stage::compared);
	EXPECT_GE(refused, 1);
	EXPECT_EQ(sim_info.files.size(), 2u);
	EXPECT_NE(log().find("Cannot use /evil/directory.txt.zip from " + web->server() +
	                     ": it has a path that leaves the installation folder: Velmora 9.00/../../escape.txt\n"),
	          std::string::npos);
}

// A mirror that takes the request and never answers holds nothing up: each call returns, and the
// stall rule ends the download after 30 seconds of the frame clock.
TEST_F(net_directory_test, a_silent_mirror_is_left_after_thirty_seconds)
{
	script_server silent({read_request(), wait_gate()});
	use_mirrors({{silent.server(), "/quiet/"}});
	frame_clock.real_time = 100;
	for (int call = 0; call < 500 && silent.steps_done() < 1; ++call) fetch_directory(1);
	ASSERT_EQ(silent.steps_done(), 1);
	EXPECT_EQ(silent.request().substr(0, 30), "GET /quiet/dvd_version.txt HTT");
	frame_clock.real_time = 129.5f;
	fetch_directory(3);
	EXPECT_EQ(install_state.got_404, 0);
	EXPECT_NE(http.down[1], nullptr);
	frame_clock.real_time = 130.5f;
	fetch_directory(1);
	EXPECT_EQ(install_state.got_404, 1);
	EXPECT_EQ(install_state.crnt_file_path, "/quiet/dvd_version.txt");
	EXPECT_EQ(http.down[1], nullptr);
	EXPECT_EQ(install_state.stage(), directory_stage::searching);
}

// A first mirror that drips everything, a byte a second, is a failed server, not the end: each download
// from it is given up once its header has not come in 30 seconds ("whole") or once it has kept under the
// minimum rate for a window of 30 seconds ("body"), and the update goes on from the next mirror, the
// directory file as the archives, without asking the dripping one again. The frame clock runs thirty
// times as fast as the wall clock here: the server's byte every 33 ms is a byte a second to the downloads.
TEST_F(net_directory_test, a_dripping_mirror_is_left_for_the_next_one_in_bounded_time)
{
	publish(*web, "/good/");
	for (const char* mode : {"whole", "body"}) {
		SCOPED_TRACE(mode);
		drip_server drip(mode, 1 / 30.0, box.path(std::string("drip-") + mode + ".txt"));
		use_mirrors({{drip.server(), "/drip/"}, {web->server(), "/good/"}});
		install_state.set_stage(directory_stage::searching);
		install_state.sel_server = 0;
		std::filesystem::remove_all(install_state.dest_dir_path);
		const auto start = std::chrono::steady_clock::now();
		each_call = [start] {
			frame_clock.real_time = 100 + 30 * std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
		};

		fetch_directory(200000);
		expect_fetched();
		EXPECT_LT(frame_clock.real_time - 100, 40);
		EXPECT_EQ(drip.requests(), "GET /drip/dvd_version.txt HTTP/1.1\n");

		// The engine's streams start on the dripping mirror too.
		install_state.sel_server = 0;
		const float installing = frame_clock.real_time;
		ASSERT_EQ(install(200000), 1);
		EXPECT_LT(frame_clock.real_time - installing, 40);
		EXPECT_EQ(box.read("home/" + name + "/readme.txt"), "read me");
		EXPECT_EQ(box.read("home/" + name + "/Aircraft/a.acf"), "plane");
		const std::string asked = drip.requests();
		EXPECT_LE(std::count(asked.begin(), asked.end(), '\n'), 3) << asked; // once, and once a stream
		each_call = nullptr;
	}
}

} // namespace

// An unattended run gives every server its rounds (--retries) at the directory file, then says what
// kept every server from delivering it: the network, not a disc.
TEST_F(net_directory_test, an_unattended_run_ends_after_every_server_failed_its_rounds)
{
	publish(*web, "/nozip/", {"directory.txt.zip"});
	use_mirrors({{web->server(), "/nozip/"}});
	cmdline.options["--unattended"] = "";
	cmdline.options["--retries"] = "2";
	unattended_start();
	window_state.app_done = 0;
	testing::internal::CaptureStderr();
	fetch_directory(5000, true); // the marker file arrives, the directory file is missing
	ASSERT_EQ(install_state.got_404, 1);
	shell_frame_hook();
	EXPECT_EQ(window_state.app_done, 0) << "after the first of two rounds";
	install_state.got_404 = 0;
	for (int tries = 0; tries < 100 && !install_state.got_404; ++tries) fetch_directory(5000, true); // the server rests a moment first
	shell_frame_hook();
	std::string said = testing::internal::GetCapturedStderr();
	EXPECT_EQ(window_state.app_done, 1);
	EXPECT_EQ(unattended_exit_code(), 2);
	EXPECT_EQ(said, "cannot reach any download server: " + web->server() + "/nozip/directory.txt.zip: the answer 404 Not Found\n");
	window_state.app_done = 0;
	shell_frame_hook = nullptr;
	install_progress.retry_rounds = nullptr; // the other tests' engine retries without end
	cmdline.options.erase("--unattended");
	cmdline.options.erase("--retries");
}
