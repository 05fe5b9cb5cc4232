// What the network updater's screen says, read from its unattended output: it speaks of the download
// servers and of an update, never of a disc it does not have.
#include <gtest/gtest.h>

#include "mirror_fixture.h"
#include "support/program.h"

namespace {

class net_screens_test : public mirror_test {};

TEST_F(net_screens_test, the_updater_speaks_of_servers_not_of_a_disc)
{
	author({{840, {{"Resources/readme.txt", "read me"}}},
	        {900, {{"Resources/readme.txt", "read me, new"}, {"Aircraft/c172.acf", test_bytes(30000, 1)}}}});
	nginx_fixture web;
	publish(web, "/one/");
	use_mirrors({{web.server(), "/one/"}});
	box.write("old/" + name + "/Resources/readme.txt", "read me");
	unsetenv("DISPLAY");
	const std::vector<std::string> args = {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), box.path("old/" + name)};
	ASSERT_EQ(wait_program(start_program(program_path("velmora-updater"), args, box.path("out.txt")), 120), 0) << box.read("out.txt");
	const std::string out = box.read("out.txt");
	EXPECT_NE(out.find("OK I have now brought Velmora up to date!"), std::string::npos) << out;
	EXPECT_NE(out.find("Installation Complete!"), std::string::npos) << out;
	EXPECT_EQ(out.find("DVD"), std::string::npos) << out;
}

} // namespace
