// The network updater as a user runs it: velmora-updater, unattended, against two real mirrors.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mirror_fixture.h"
#include "support/program.h"
#include "support/script_server.h"

namespace fs = std::filesystem;

namespace {

// The fixture adds nothing to mirror_test; it only gives these tests their own fixture name.
class updater_test : public mirror_test {};

// Release 900 differs from 840 in four ways: a dropped file, a changed aircraft, a new scenery
// tile and a new program file. The installed tree must end exactly equal to r900, so the dropped
// file has to be deleted as well as the others written.
TEST_F(updater_test, updates_an_older_installation_from_two_mirrors)
{
	release_files r840 = {{"Resources/readme.txt", "read me"}, {"Old/dropped.txt", "gone in 900"},
	                      {"Aircraft/c172.acf", test_bytes(30000, 1)}, {"Velmora", "program 840"}};
	// r900 starts as a copy of r840, so only the four edits below separate the two releases.
	release_files r900 = r840;
	r900.erase("Old/dropped.txt");
	r900["Aircraft/c172.acf"] = test_bytes(30000, 2);
	r900["Global Scenery/+40-120/+47-122.dsf"] = test_bytes(40000, 3);
	r900["Velmora"] = "program 900";
	author({{840, r840}, {900, r900}}, {"2=Velmora"});
	nginx_fixture one, two;
	// The first mirror lacks two archives: those come from the second.
	publish(one, "/one/", {name + "/Velmora.zip", name + "/Global Scenery/+40-120/+47-122.dsf.7z"});
	publish(two, "/two/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + one.server() + " /one/ First\nSERVER " + two.server() +
	                             " /two/ Second\n");
	// The old installation is written from r840 into the folder later given to the updater, so the
	// run starts from a complete 840 tree.
	for (const auto& [rel, content] : r840) box.write("old/" + name + "/" + rel, content);

	// With DISPLAY unset the program has no X11 display in its environment; the test reads only
	// its text output.
	unsetenv("DISPLAY");
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), box.path("old/" + name)},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 0) << box.read("out.txt");
	EXPECT_NE(box.read("out.txt").find("Installation Complete!"), std::string::npos) << box.read("out.txt");
	std::map<std::string, std::string> expected;
	for (const auto& [rel, content] : r900) expected[rel] = content;
	std::map<std::string, std::string> installed;
	// Entries whose content is "<folder>" are folders and are left out, so only files are
	// compared: a leftover empty Old folder passes, but a leftover Old/dropped.txt fails.
	for (const auto& [rel, content] : tree_of(box.path("old/" + name + "/")))
		if (content != "<folder>") installed[rel] = content;
	EXPECT_TRUE(installed == expected);
	// At least one 200 for Velmora.zip in the second mirror's log shows the archive left off the
	// first mirror came from the second; the space in the folder name is logged as %20.
	EXPECT_GE(requests_for(two.access_log(), "/two/Velmora%209.00/Velmora.zip", 200), 1);
}

// A disk that fills up during the update is this machine's failure, not the servers': the update ends
// at once with code 3, saying so, instead of asking the servers again for ever. The cache of downloads
// is a file system of 1 MB here, and the file to fetch is 3 MB.
TEST_F(updater_test, a_full_disk_ends_the_update_with_code_3_and_is_not_taken_for_the_network)
{
	// The 1 MB tmpfs needs a private mount namespace, which needs root and a working unshare, so
	// the test is skipped without them.
	if (getuid() != 0 || system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace to make a small disk in";
	author({{900, {{"big.bin", test_bytes(3000000, 4)}}}});
	nginx_fixture one;
	publish(one, "/one/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + one.server() + " /one/ First\n");
	// The tmpfs is mounted on this folder, so whatever the updater caches here fills it.
	const std::string cache = box.path("home/.cache/velmora");
	fs::create_directories(cache);
	unsetenv("DISPLAY");
	// Inside the new namespace, --make-rprivate keeps the tmpfs mount from reaching the host; "$0"
	// is the cache path, the first word after the -c script, and exec "$@" replaces the shell with
	// the updater, so the exit code waited for is the updater's own.
	pid_t pid = start_program("/usr/bin/unshare",
	                          {"-m", "sh", "-c", "mount --make-rprivate / && mount -t tmpfs -o size=1m tmpfs \"$0\" && exec \"$@\"", cache,
	                           program_path("velmora-updater"), "--unattended", "--accept_eula",
	                           "--servers=" + box.path("servers.txt"), box.path("dest/" + name)},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 3) << box.read("out.txt");
	const std::string out = box.read("out.txt");
	EXPECT_NE(out.find("The installer cannot write a file."), std::string::npos) << out;
	EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
	EXPECT_NE(out.find("The installation needs about "), std::string::npos) << out;
	// The network message must be absent: the failure is not blamed on the servers.
	EXPECT_EQ(out.find("Your internet connection may not be working"), std::string::npos) << out;
	// At most one 200 for the archive: asking again and again after the disk filled would log
	// more.
	EXPECT_LE(requests_for(one.access_log(), "/one/Velmora%209.00/big.bin.zip", 200), 1);
}

// Stopped in the middle of an update that cannot end (one archive is on no mirror), the updater ends
// in order: every file it wrote is whole, no part of one is left, and its temporary folder is gone.
TEST_F(updater_test, a_stop_in_the_middle_leaves_only_whole_files)
{
	release_files r900;
	// Forty files of 1,000,000 bytes each, seeds 300 to 339, plus missing.txt make the 41 files
	// the progress line counts.
	for (int i = 0; i < 40; ++i) r900["Aircraft/plane " + std::to_string(i) + ".acf"] = test_bytes(1000000, 300 + i);
	r900["zz/missing.txt"] = "on no mirror";
	author({{900, r900}});
	nginx_fixture one;
	// missing.txt's archive is left off the only mirror, so the run can never finish and has to be
	// stopped.
	publish(one, "/one/", {name + "/zz/missing.txt.zip"});
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + one.server() + " /one/ First\n");

	unsetenv("DISPLAY");
	std::string dest = box.path("dest/" + name + "/");
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), dest},
	                          box.path("out.txt"));
	// Polls every 10 ms for up to 6000 tries (60 s) until plane 1.acf exists, so the stop lands
	// after files have been installed; the loop does not fail if the file never appears.
	for (int tries = 0; tries < 6000 && !box.exists("dest/" + name + "/Aircraft/plane 1.acf"); ++tries)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	// SIGTERM, unlike SIGKILL, gives the updater a chance to end in order; it must then exit with
	// 6.
	kill(pid, SIGTERM);
	ASSERT_EQ(wait_program(pid, 60), 6) << box.read("out.txt");
	EXPECT_NE(box.read("out.txt").find(" of 41 files done."), std::string::npos) << box.read("out.txt");
	int whole = 0;
	// Every file left must equal its r900 content byte for byte, so a half-written file fails;
	// whole counts them and at least one must exist.
	for (const auto& [rel, content] : tree_of(dest)) {
		if (content == "<folder>") continue;
		EXPECT_TRUE(r900.count(rel) && r900[rel] == content) << rel;
		++whole;
	}
	EXPECT_GE(whole, 1);
	std::vector<std::string> temp_left; // the servers' folders are there too
	// Only folders in the box's tmp named "velmora-" count, leaving out the nginx fixtures'
	// "velmora-nginx-" folders; any left means the updater's temporary folder survived the stop.
	for (const fs::directory_entry& e : fs::directory_iterator(box.path("tmp/"))) {
		std::string folder = e.path().filename().string();
		if (folder.rfind("velmora-", 0) == 0 && folder.rfind("velmora-nginx-", 0) != 0) temp_left.push_back(folder);
	}
	EXPECT_EQ(temp_left, std::vector<std::string>{});
}

// A file no mirror has: an unattended run asks each mirror for it as many rounds as --retries allows,
// installs the rest, then ends with code 5 and names the file.
TEST_F(updater_test, a_file_no_mirror_has_is_given_up_after_the_rounds_allowed)
{
	author({{900, {{"a.txt", "alpha"}, {"zz/missing.txt", "on no mirror"}}}});
	nginx_fixture one, two;
	// Both mirrors lack missing.txt's archive, while a.txt can still be installed.
	publish(one, "/one/", {name + "/zz/missing.txt.zip"});
	publish(two, "/two/", {name + "/zz/missing.txt.zip"});
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + one.server() + " /one/ First\nSERVER " + two.server() +
	                             " /two/ Second\n");
	unsetenv("DISPLAY");
	std::string dest = box.path("dest/" + name + "/");
	// --retries=2 with two mirrors gives 2 rounds × 2 mirrors, the four 404s summed at the end.
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--retries=2", "--servers=" + box.path("servers.txt"), dest},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 5) << box.read("out.txt");
	std::string out = box.read("out.txt");
	EXPECT_NE(out.find("No server delivered 1 files:\n  " + name + "/zz/missing.txt\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("Installation Complete!"), std::string::npos) << out;
	EXPECT_EQ(box.read("dest/" + name + "/a.txt"), "alpha");
	// The request path as the access logs write it: each space becomes '#' and then "%20", so "a
	// b.zip" is looked for as "a%20b.zip".
	std::string missing = "/" + name + "/zz/missing.txt.zip";
	for (char& c : missing)
		if (c == ' ') c = '#';
	std::string logged;
	for (char c : missing) logged += c == '#' ? std::string("%20") : std::string(1, c);
	EXPECT_EQ(requests_for(one.access_log(), "/one" + logged, 404) + requests_for(two.access_log(), "/two" + logged, 404), 4);
}

// No server to reach: one refuses the connection, the other has none of the files. The run ends with
// code 2 and says it is the network, naming a server and what went wrong there.
TEST_F(updater_test, with_no_server_to_reach_it_speaks_of_the_network)
{
	// Nothing is published to this mirror, so every request to it is answered 404.
	nginx_fixture empty;
	// No server is started on this port, so connecting to it should be refused.
	int closed = free_loopback_port();
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER 127.0.0.1:" + std::to_string(closed) + " /one/ Closed\nSERVER " +
	                             empty.server() + " /two/ Empty\n");
	unsetenv("DISPLAY");
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), box.path("dest/" + name)},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 2) << box.read("out.txt");
	std::string out = box.read("out.txt");
	// The disc message must not appear: the failure belongs to the network, not to the install
	// media.
	EXPECT_EQ(out.find("No readable install disc was found."), std::string::npos) << out;
	bool refused = out.find("cannot reach any download server: 127.0.0.1:" + std::to_string(closed) +
	                        "/one/dvd_version.txt: the connection was refused\n") != std::string::npos;
	bool missing = out.find("cannot reach any download server: " + empty.server() + "/two/dvd_version.txt: the answer 404 Not Found\n") !=
	               std::string::npos;
	// Either server may be the one named in the message, so either message passes, each ending in
	// a newline.
	EXPECT_TRUE(refused || missing) << out;
}

// Killed in the middle of a download, the updater leaves the part in the cache; the next run asks the
// same server for the rest only, and installs the file whole.
TEST_F(updater_test, a_new_run_after_a_kill_goes_on_with_the_part_it_left)
{
	std::string content = test_bytes(200000, 21);
	author({{900, {{"big.bin", content}}}});
	// The authored disc's files are read so the scripted server sends the very bytes the updater
	// will check.
	std::string marker = read_file(disc + "dvd_version.txt"), directory = read_file(disc + name + "/directory.txt.zip");
	std::string signature = read_file(disc + name + "/directory.sig"), sums = read_file(disc + name + "/directory.sha256");
	std::string archive = read_file(disc + name + "/" + name + "/big.bin.zip");
	// For a 1001-byte archive half is 500: the first run gets bytes 0-499, and the second gets
	// "Content-Range: bytes 500-1000/1001" with Content-Length 501.
	size_t half = archive.size() / 2;
	// One connection's script: read the request, answer 200 with the whole body, close.
	auto whole = [](const std::string& body) {
		return std::vector<script_step>{read_request(), send_bytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
		                                                           "\r\n\r\n" + body),
		                                end_connection()};
	};
	std::string rest = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(half) + "-" +
	                   std::to_string(archive.size() - 1) + "/" + std::to_string(archive.size()) + "\r\nContent-Length: " +
	                   std::to_string(archive.size() - half) + "\r\n\r\n" + archive.substr(half);
	// The scripts follow the order each run asks: marker, signature, sums, directory, then the
	// archive. In the first run the archive's headers promise the whole size, only half is sent
	// and the script halts at its gate, keeping the download stalled; Last-Modified gives the
	// second run a value to send back as If-Range.
	script_server web(script_server::per_connection{}, {whole(marker), whole(signature), whole(sums), whole(directory),
	                                      {read_request(),
	                                       send_bytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) +
	                                                  "\r\nLast-Modified: Sat, 12 Dec 2026 10:00:00 GMT\r\n\r\n" + archive.substr(0, half)),
	                                       wait_gate()},
	                                      whole(marker), whole(signature), whole(sums), whole(directory),
	                                      {read_request(), send_bytes(rest), end_connection()}});
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /web/ Scripted\n");
	unsetenv("DISPLAY");
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), box.path("dest/" + name)};
	pid_t first = start_program(program_path("velmora-updater"), args, box.path("first.txt"));
	std::string cache = box.path("home/.cache/velmora/");
	// The size of the first .zip in the cache, or 0 if there is none; the error_code keeps
	// is_directory from throwing before the cache folder exists.
	auto part_size = [&] {
		std::error_code ec;
		if (fs::is_directory(cache, ec))
			for (const fs::directory_entry& e : fs::directory_iterator(cache))
				if (e.path().extension() == ".zip") return size_t(e.file_size());
		return size_t(0);
	};
	// Polls for up to 30 s until the half has reached the cache.
	for (int tries = 0; tries < 3000 && part_size() < half; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
	ASSERT_EQ(part_size(), half) << box.read("first.txt");
	// SIGKILL leaves the updater no chance to tidy up, so the part stays in the cache; a killed
	// child reports 128 + 9.
	kill(first, SIGKILL);
	ASSERT_EQ(wait_program(first, 30), 128 + SIGKILL);
	// The gate is opened only after the kill, so the first run never got more than half.
	web.open_gate();

	int code = wait_program(start_program(program_path("velmora-updater"), args, box.path("second.txt")), 60);
	ASSERT_EQ(code, 0) << box.read("second.txt");
	EXPECT_TRUE(box.read("dest/" + name + "/big.bin") == content);
	std::string asked = web.request();
	// The last GET is the second run's archive request; the headers are looked for from there, so
	// those of earlier requests do not count.
	size_t retry = asked.rfind("GET ");
	EXPECT_NE(asked.find("\r\nRange: bytes=" + std::to_string(half) + "-\r\n", retry), std::string::npos) << asked;
	EXPECT_NE(asked.find("\r\nIf-Range: Sat, 12 Dec 2026 10:00:00 GMT\r\n", retry), std::string::npos) << asked;
	// Once installed, the part is gone from the cache.
	EXPECT_EQ(part_size(), 0u);
}

} // namespace
