// What the network updater's screen says, read from its unattended output: it speaks of the download
// servers and of an update, never of a disc it does not have.
#include <gtest/gtest.h>

#include "mirror_fixture.h"
#include "support/program.h"

namespace {

class net_screens_test : public mirror_test {};

TEST_F(net_screens_test, the_updater_speaks_of_servers_not_of_a_disc)
{
	release_files r840 = {{"Resources/readme.txt", "read me"}};
	release_files r900 = {{"Resources/readme.txt", "read me, new"}, {"Aircraft/c172.acf", test_bytes(30000, 1)}};
	author({{840, r840}, {900, r900}});
	nginx_fixture web;
	publish(web, "/one/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /one/ First\n");
	for (const auto& [rel, content] : r840) box.write("old/" + name + "/" + rel, content);
	unsetenv("DISPLAY");
	pid_t pid = start_program(program_path("velmora-updater"),
	                          {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), box.path("old/" + name)},
	                          box.path("out.txt"));
	ASSERT_EQ(wait_program(pid, 120), 0) << box.read("out.txt");
	const std::string out = box.read("out.txt");
	EXPECT_NE(out.find("I am asking the download servers for the list of Velmora files now..."), std::string::npos) << out;
	EXPECT_NE(out.find("Installation Complete!"), std::string::npos) << out;
	EXPECT_EQ(out.find("DVD"), std::string::npos) << out;
}

} // namespace
