// Busy servers as a real nginx makes them, met by the updater as a user runs it: an answer 429 or 503
// with Retry-After makes that server rest as long as it asked, while another serves meanwhile; a sole
// server that is busy for a while is waited for.
#include "installer/core/servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "mirror_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

const int rest_seconds = 2; // the Retry-After of the busy answers

class busy_server_test : public mirror_test {
protected:
	void SetUp() override
	{
		mirror_test::SetUp();
		unsetenv("DISPLAY");
		for (int i = 0; i < 2; ++i) r900["Aircraft/plane " + std::to_string(i) + ".acf"] = test_bytes(20000, 40 + i);
		author({{900, r900}});
		dest = box.path("dest/" + name + "/");
	}

	// Starts the updater against the mirrors (server, path prefix), in this order.
	pid_t start_updater(const std::vector<std::pair<std::string, std::string>>& mirrors)
	{
		std::string list = "I\n900 version\nSERVERS\n";
		for (const auto& [server, prefix] : mirrors) list += "SERVER " + server + " " + prefix + " Mirror\n";
		box.write("servers.txt", list);
		return start_program(program_path("velmora-updater"),
		                     {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), dest}, box.path("out.txt"));
	}

	// The installation is the release's, file for file.
	void expect_installed()
	{
		std::map<std::string, std::string> installed;
		for (const auto& [rel, content] : tree_of(dest))
			if (content != "<folder>") installed[rel] = content;
		const std::map<std::string, std::string> expected(r900.begin(), r900.end());
		EXPECT_TRUE(installed == expected);
	}

	// nginx's words for a location whose files (`location`, below the server's root) are answered
	// `status` with Retry-After, while `flag` exists (always when empty).
	static std::string busy_location(const std::string& location, int status, const std::string& flag = "")
	{
		std::string answer = "add_header Retry-After " + std::to_string(rest_seconds) + " always; return " + std::to_string(status) + ";";
		if (!flag.empty()) answer = "if (-f " + flag + ") { " + answer + " }";
		return "location ^~ \"" + location + "\" { " + answer + " }";
	}

	release_files r900 = {{"Resources/readme.txt", "read me"}};
	std::string dest;
};

// The first mirror answers 429 (or 503) and asks for a rest, for its archives or for everything, the
// directory file included; the second is healthy but slow, so that the update lasts longer than the
// rest. The update comes from the second mirror, and the first is not asked again while its rest lasts:
// only the requests that were on their way together were answered so.
TEST_F(busy_server_test, a_busy_mirror_rests_as_long_as_it_asked_while_the_next_one_serves)
{
	const struct {
		int status;
		std::string busy; // the files answered so, below the mirror's root
	} cases[] = {{429, "/busy/" + name + "/"}, {503, "/busy/"}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.busy + " " + std::to_string(c.status));
		fs::remove_all(dest);
		nginx_fixture busy(false, false, busy_location(c.busy, c.status));
		nginx_fixture slow(false, false, "location ^~ \"/slow/" + name + "/\" { limit_rate 6k; }");
		publish(busy, "/busy/");
		publish(slow, "/slow/");
		const auto started = std::chrono::steady_clock::now();
		ASSERT_EQ(wait_program(start_updater({{busy.server(), "/busy/"}, {slow.server(), "/slow/"}}), 120), 0) << box.read("out.txt");
		const double lasted = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
		expect_installed();

		const std::vector<logged_request_struct> asked = requests_under(busy.access_log(), "/busy/");
		EXPECT_GT(lasted, rest_seconds + 0.5) << "the update did not outlast the rest";
		double first_busy = -1;
		for (const logged_request_struct& r : asked) {
			EXPECT_EQ(r.status, r.path.starts_with("/busy/Velmora%209.00/") || c.busy == "/busy/" ? c.status : 200) << r.path;
			if (r.status != c.status) continue;
			if (first_busy < 0) first_busy = r.at;
			EXPECT_TRUE(r.at - first_busy < 0.5 || r.at - first_busy >= rest_seconds - 0.05)
				<< r.path << " asked again " << r.at - first_busy << " s after the first busy answer";
		}
		EXPECT_GE(first_busy, 0);
		int from_slow = 0;
		for (const logged_request_struct& r : requests_under(slow.access_log(), "/slow/Velmora%209.00/")) from_slow += r.status == 200;
		EXPECT_EQ(from_slow, int(r900.size()));
	}
}

// The only mirror answers its archives 503 with Retry-After until the test removes a flag file, once
// the updater has come back once: the updater waits each time as long as it was asked and at most half
// as long again (the streams that were answered together do not lengthen each other's wait), then
// finishes.
TEST_F(busy_server_test, a_sole_mirror_busy_for_a_while_is_waited_for)
{
	const std::string flag = box.path("busy.flag");
	box.write("busy.flag", "");
	nginx_fixture web(false, false, busy_location("/one/" + name + "/", 503, flag));
	publish(web, "/one/");
	pid_t updater = start_updater({{web.server(), "/one/"}});
	auto busy_answers = [&] {
		int n = 0;
		for (const logged_request_struct& r : requests_under(web.access_log(), "/one/Velmora%209.00/")) n += r.status == 503;
		return n;
	};
	// The streams that started together are answered together; a later 503 is a second round.
	int first_round = 0;
	for (int tries = 0; tries < 1000 && (first_round = busy_answers()) == 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
	ASSERT_GT(first_round, 0) << box.read("out.txt");
	// The whole second round is let in busy: the check below counts it.
	for (int tries = 0; tries < 1000 && busy_answers() < 2 * first_round; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
	fs::remove(flag);
	ASSERT_EQ(wait_program(updater, 120), 0) << box.read("out.txt");
	expect_installed();

	std::map<std::string, double> last_asked;
	int busy = 0;
	for (const logged_request_struct& r : requests_under(web.access_log(), "/one/Velmora%209.00/")) {
		if (last_asked.count(r.path)) {
			EXPECT_GE(r.at - last_asked[r.path], rest_seconds - 0.05) << r.path << " asked again before its rest ended";
			// Room for a machine busy with other work.
			EXPECT_LE(r.at - last_asked[r.path], rest_seconds * 2 + 2) << r.path << " left waiting after its rest ended";
		}
		last_asked[r.path] = r.at;
		busy += r.status == 503;
	}
	EXPECT_GE(busy, 2 * first_round);
	EXPECT_EQ(int(last_asked.size()), int(r900.size()));
}

} // namespace
