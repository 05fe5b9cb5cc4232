/*
 * Tests how the mirror list is found and read, how the next server is chosen after failures, and
 * how Retry-After values are read. It ends with a run of the updater against an HTTPS mirror. The
 * list tests write a file, point --servers at it and inspect install_state. The choice tests set
 * install_state.num_servers directly and reset the shared health and selection afterwards, so
 * later tests start from no failures. The HTTPS test reuses mirror_test to author and publish a
 * disc. It then starts the updater program twice, once without the test authority and once with
 * it.
 */
#include "net/mirrors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/core/servers.h"
#include "net/http.h"
#include "mirror_fixture.h"
#include "support/program.h"
#include "installer/core/install_state.h"
#include "platform/sys_files.h"
#include "runtime/cmdline.h"
#include "support/sandbox.h"

namespace {

class mirrors_test : public ::testing::Test {
protected:
	sandbox_class sb;

	// Without this, a later test's server_list_path would still see the option.
	void TearDown() override { cmdline.options.erase("--servers"); }

	// Writes a list and reads it through --servers.
	std::string read_list(const std::string& content)
	{
		sb.write("servers.txt", content);
		cmdline.options["--servers"] = sb.path("servers.txt");
		// The returned text is empty when the list is accepted, and otherwise names the problem.
		return read_server_list();
	}
};

// Every list must begin with these three lines.
const std::string header = "I\n900 version\nSERVERS\n";

} // namespace

TEST_F(mirrors_test, ListComesFromTheNamedFileTheUsersConfigurationOrTheProgramsFolder)
{
	// Lookup order: the --servers option wins, then the user's configuration file, then the
	// program's folder.
	EXPECT_EQ(server_list_path(), sys_program_folder() + "servers.txt");
	sb.write("home/.config/velmora/servers.txt", header);
	EXPECT_EQ(server_list_path(), sb.path("home/.config/velmora/servers.txt"));
	cmdline.options["--servers"] = "/srv/lists/ours.txt";
	EXPECT_EQ(server_list_path(), "/srv/lists/ours.txt");
}

TEST_F(mirrors_test, ReadsEveryServerInOrder)
{
	// The list mixes CRLF line ends, blank lines, leading spaces and a tab, trailing spaces and a
	// last line without a line end. Descriptions keep their inner spaces but lose their trailing
	// ones.
	std::string list = "I\r\n900 version\r\nSERVERS\r\n\r\n"
	                   "SERVER mirror.example.com /velmora/ Main mirror (Europe)  \r\n"
	                   "  SERVER\t127.0.0.1:8080 / Local test server\r\n"
	                   "\n"
	                   "SERVER files.example.org:80 /pub/velmora/ x";
	EXPECT_EQ(read_list(list), "");
	ASSERT_EQ(install_state.num_servers, 3);
	EXPECT_EQ(install_state.server_name[0], "mirror.example.com");
	EXPECT_EQ(install_state.server_path[0], "/velmora/");
	EXPECT_EQ(install_state.server_desc[0], "Main mirror (Europe)");
	EXPECT_EQ(install_state.server_name[1], "127.0.0.1:8080");
	EXPECT_EQ(install_state.server_path[1], "/");
	EXPECT_EQ(install_state.server_desc[1], "Local test server");
	EXPECT_EQ(install_state.server_name[2], "files.example.org:80");
	EXPECT_EQ(install_state.server_path[2], "/pub/velmora/");
	EXPECT_EQ(install_state.server_desc[2], "x");
}

TEST_F(mirrors_test, ReadsSecureAndIPv6Servers)
{
	// A scheme or IPv6 brackets stay part of the server name as written.
	EXPECT_EQ(read_list(header + "SERVER https://cdn.example.com /v/ CDN\nSERVER [::1]:8080 / six\n"
	                             "SERVER https://[2001:db8::1] /v/ both\nSERVER http://plain.example.com:81 /v/ plain\n"),
	          "");
	ASSERT_EQ(install_state.num_servers, 4);
	EXPECT_EQ(install_state.server_name[0], "https://cdn.example.com");
	EXPECT_EQ(install_state.server_name[1], "[::1]:8080");
	EXPECT_EQ(install_state.server_name[2], "https://[2001:db8::1]");
	EXPECT_EQ(install_state.server_name[3], "http://plain.example.com:81");
}

TEST_F(mirrors_test, TakesTenServers)
{
	std::string list = header;
	// Exactly max_servers entries are accepted, and server_desc[9] is the last of them.
	for (int i = 0; i < max_servers; ++i) list += "SERVER m" + std::to_string(i) + ".example.com /v/ Mirror " + std::to_string(i) + "\n";
	EXPECT_EQ(read_list(list), "");
	EXPECT_EQ(install_state.num_servers, max_servers);
	EXPECT_EQ(install_state.server_desc[9], "Mirror 9");
}

// Every fault names the file and, for a bad entry, its line; the list is then left empty.
TEST_F(mirrors_test, BadListsAreRefusedWithTheReason)
{
	std::string eleven = header;
	// The loop runs through max_servers inclusive, giving one entry more than allowed.
	for (int i = 0; i <= max_servers; ++i) eleven += "SERVER m.example.com /v/ Mirror\n";
	struct {
		const char* name;
		std::string content, reason;
	} cases[] = {
		{"empty file", "", "could not be read"},
		{"wrong marker", "X\n900 version\nSERVERS\nSERVER m /v/ d\n", "must begin with the lines I, 900 version and SERVERS"},
		{"wrong version", "I\n901 version\nSERVERS\nSERVER m /v/ d\n", "must begin with the lines I, 900 version and SERVERS"},
		{"wrong tag", "I\n900 version\nSERVERSX\nSERVER m /v/ d\n", "must begin with the lines I, 900 version and SERVERS"},
		{"no servers", header, "it lists no server"},
		{"eleven servers", eleven, "it lists more than 10 servers"},
		{"other keyword", header + "MIRROR m /v/ d\n", "line 4: expected SERVER <host[:port]> </path prefix/> <description>"},
		{"no description", header + "\nSERVER m /v/   \n", "line 5: expected SERVER"},
		{"slash in the host", header + "SERVER m.example.com/v /v/ d\n", "line 4: the server m.example.com/v must be a host name"},
		{"backslash in the host", header + "SERVER m\\v /v/ d\n", "line 4: the server m\\v must be a host name"},
		{"port out of range", header + "SERVER m:70000 /v/ d\n", "line 4: the server m:70000 must be a host name or [IPv6 address], optionally after https:// and with :port (1 to 65535)"},
		{"slash after the scheme's host", header + "SERVER https://m/v /v/ d\n", "line 4: the server https://m/v must be a host name"},
		{"other scheme", header + "SERVER ftp://m /v/ d\n", "line 4: the server ftp://m must be a host name"},
		{"unclosed bracket", header + "SERVER [::1:8080 /v/ d\n", "line 4: the server [::1:8080 must be a host name"},
		{"text after the bracket", header + "SERVER [::1]x /v/ d\n", "line 4: the server [::1]x must be a host name"},
		{"empty brackets", header + "SERVER https://[]:443 /v/ d\n", "line 4: the server https://[]:443 must be a host name"},
		{"port only", header + "SERVER :8080 /v/ d\n", "line 4: the server :8080 must be a host name"},
		{"path without a leading slash", header + "SERVER m v/ d\n", "line 4: the path prefix v/ must begin and end with /"},
		{"path without a trailing slash", header + "SERVER m /v d\n", "line 4: the path prefix /v must begin and end with /"},
		{"bad line after CR line ends", "I\r900 version\rSERVERS\r\rSERVER m /v/ d\rSERVER m v/ d\r", "line 6: the path prefix v/"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// A good list is read first, so the checks below show that a refused list clears what was
		// there.
		read_list(header + "SERVER ok.example.com /v/ fine\n"); // something to clear
		std::string problem = read_list(c.content);
		// rfind at position 0 returns 0 only when the problem begins with this text.
		EXPECT_EQ(problem.rfind("The server list " + sb.path("servers.txt"), 0), 0u) << problem;
		EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
		EXPECT_EQ(install_state.num_servers, 0);
		EXPECT_EQ(install_state.server_name[0], "");
		EXPECT_EQ(install_state.server_desc[0], "");
	}
}

TEST_F(mirrors_test, MissingListIsReported)
{
	cmdline.options["--servers"] = sb.path("nowhere/servers.txt");
	EXPECT_EQ(read_server_list(), "The server list " + sb.path("nowhere/servers.txt") + " could not be read.");
	EXPECT_EQ(install_state.num_servers, 0);
}

// After a failure the next server is drawn at random with the integer part of n * x^1.5 for a uniform
// x: entry i comes up with the share ((i+1)/n)^(2/3) - (i/n)^(2/3), never outside the list.
TEST(mirror_choice, LowerEntriesAreDrawnMoreOften)
{
	reset_server_health(); // none has failed
	srand(3);
	// With n = 0 the choice must still give 0, so the counts are sized for at least one entry.
	for (int n : {0, 1, 2, 4, 10}) {
		SCOPED_TRACE(n);
		install_state.num_servers = n;
		const int draws = 20000;
		std::vector<int> count(std::max(n, 1));
		for (int i = 0; i < draws; ++i) {
			// The value -7 is outside every list, so the range checks fail unless
			// choose_other_server sets the selection itself.
			install_state.sel_server = -7;
			choose_other_server();
			ASSERT_GE(install_state.sel_server, 0);
			ASSERT_LT(install_state.sel_server, std::max(n, 1));
			++count[install_state.sel_server];
		}
		for (int i = 0; i < n; ++i) {
			// For n = 4 the shares are about 0.397, 0.233, 0.195 and 0.175, since floor(n x^1.5) <
			// i+1 exactly when x < ((i+1)/n)^(2/3).
			double share = std::pow((i + 1.0) / n, 2.0 / 3) - std::pow(double(i) / n, 2.0 / 3);
			EXPECT_NEAR(count[i] / double(draws), share, 0.015) << i;
		}
	}
	// The selection and count are shared state, so they are put back for later tests.
	install_state.num_servers = 0;
	install_state.sel_server = 0;
}

TEST(mirror_choice, FailedServersWaitAndComeLast)
{
	reset_server_health();
	install_state.num_servers = 3;
	// Server 0 has failed twice, server 1 once, and server 2 never.
	server_failed(0);
	server_failed(0);
	server_failed(1);
	EXPECT_FALSE(server_ready(0));
	EXPECT_FALSE(server_ready(1));
	EXPECT_TRUE(server_ready(2));
	srand(5);
	std::vector<int> count(3);
	for (int i = 0; i < 3000; ++i) {
		choose_other_server();
		++count[install_state.sel_server];
	}
	EXPECT_GT(count[2], count[1]); // the healthy one is first in line, then the one that failed once
	EXPECT_GT(count[1], count[0]);
	install_state.sel_server = 0;
	// From selection 0, the only ready server is 2.
	EXPECT_TRUE(choose_ready_server());
	EXPECT_EQ(install_state.sel_server, 2);
	server_succeeded(0);
	EXPECT_TRUE(server_ready(0));
	// Server 0 is ready again after its success, while 1 and 2 are waiting, so the choice from 1
	// must land on 0.
	server_failed(2);
	install_state.sel_server = 1;
	EXPECT_TRUE(choose_ready_server());
	EXPECT_EQ(install_state.sel_server, 0);
	server_failed(0);
	EXPECT_FALSE(choose_ready_server()); // every server waits
	reset_server_health();
	install_state.num_servers = 0;
	install_state.sel_server = 0;
}

// Thousands of clients that failed together must not come back together: each wait is cut by a random
// share of up to a half. A server that asks for a rest (Retry-After) gets it, up to an hour.
TEST(mirror_choice, WaitsAreJitteredAndARequestedRestIsHonoured)
{
	reset_server_health();
	install_state.num_servers = max_servers;
	srand(11);
	double shortest = 1e9, longest = 0;
	// All but the last two servers fail once; the last two are kept for the requested rests below.
	for (int server = 0; server < max_servers - 2; ++server) {
		server_failed(server);
		shortest = std::min(shortest, server_wait_left(server));
		longest = std::max(longest, server_wait_left(server));
	}
	EXPECT_GE(shortest, 0.45);
	EXPECT_LE(longest, 1.0);
	// The spread shows that the waits were cut by different random shares rather than by one fixed
	// amount.
	EXPECT_GT(longest - shortest, 0.05);
	server_failed(max_servers - 2, 300);
	// A requested rest of 300 seconds is kept almost whole.
	EXPECT_GT(server_wait_left(max_servers - 2), 299);
	server_failed(max_servers - 1, 1000000);
	// A requested rest of a million seconds is cut to the one-hour limit.
	EXPECT_LE(server_wait_left(max_servers - 1), 3600);
	reset_server_health();
	install_state.num_servers = 0;
}

TEST(http_retry_after, SecondsOrADateAreRead)
{
	const long long now = 1700000000; // Tue, 14 Nov 2023 22:13:20 GMT
	const std::pair<const char*, int> cases[] = {
		{"120", 120}, {" 7 ", 7}, {"0", 0}, {"Tue, 14 Nov 2023 22:15:20 GMT", 120}, {"Tue, 14 Nov 2023 22:00:00 GMT", 0},
		{"soon", 0}, {"-5", 0}, {"12s", 0}, {"99999999999", INT_MAX},
	};
	for (const auto& [value, seconds] : cases) EXPECT_EQ(retry_after_seconds(value, now), seconds) << value;
}

namespace {

// This suite reuses mirror_test's SetUp, TearDown and helpers under its own name.
class secure_mirror_test : public mirror_test {};

// The updater as a user runs it against a mirror reached over HTTPS: trusting the test authority
// through --ca-file it brings the installation up to date; a run that was not told of the authority
// says in its log why the server was refused.
TEST_F(secure_mirror_test, the_updater_installs_from_an_https_mirror_it_trusts)
{
	release_files r900 = {{"Resources/readme.txt", "read me"}, {"Aircraft/c172.acf", test_bytes(300000, 1)}};
	author({{900, r900}});
	nginx_fixture web(false, true);
	publish(web, "/one/");
	// The list is written but not read here, because the updater reads it itself through
	// --servers.
	box.write("servers.txt", header + "SERVER " + web.tls_server() + " /one/ Secure\n");
	unsetenv("DISPLAY");
	std::string dest = box.path("dest/" + name + "/");
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--retries=1", "--servers=" + box.path("servers.txt")};

	std::vector<std::string> untrusting = args;
	untrusting.insert(untrusting.end(), {"--log=" + box.path("untrusting.txt"), dest});
	pid_t pid = start_program(program_path("velmora-updater"), untrusting, box.path("out1.txt"));
	// The run without the authority is stopped once its log gives the reason, and it must have
	// installed nothing.
	EXPECT_TRUE(wait_for_text(box.path("untrusting.txt"),
	                          "Secure connection to localhost failed in the handshake: certificate not trusted: ", 30));
	kill(pid, SIGTERM);
	EXPECT_NE(wait_program(pid, 30), -1);
	EXPECT_FALSE(box.exists("dest/" + name + "/Resources/readme.txt"));

	// The destination stays the last word, after the authority's file.
	args.insert(args.end(), {"--ca-file=" + web.ca_file, dest});
	pid = start_program(program_path("velmora-updater"), args, box.path("out2.txt"));
	ASSERT_EQ(wait_program(pid, 60), 0) << box.read("out2.txt");
	std::map<std::string, std::string> installed;
	// Folders are dropped, so only files are compared; the keys are relative because dest ends
	// with '/'.
	for (const auto& [rel, content] : tree_of(dest))
		if (content != "<folder>") installed[rel] = content;
	const std::map<std::string, std::string> expected(r900.begin(), r900.end());
	EXPECT_TRUE(installed == expected);
	// The access log shows the path URL-encoded, with %20 for the space in the name, and each
	// archive is requested as the file's path plus ".zip".
	EXPECT_GE(requests_for(web.access_log(), "/one/Velmora%209.00/Aircraft/c172.acf.zip", 200), 1);
}

} // namespace
