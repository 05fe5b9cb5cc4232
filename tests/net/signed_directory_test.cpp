// Signed directory files as a publisher and a user meet them: the key pair and the signature made by
// velmora-mkdisc, the disc read by velmora-installer and the mirrors (real nginx) by velmora-updater,
// each told to trust the publisher's public key.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "mirror_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

// How the disc's signature stands when a program meets it.
enum class signature_case { good, missing, forged, tampered };

struct signature_row {
	signature_case kind;
	const char* problem;        // what the refusal of a disc says; empty when the disc is taken
	const char* mirror_problem; // what the refusal of a mirror says
};

const signature_row rows[] = {
	{signature_case::good, "", ""},
	{signature_case::missing, "it has no signature", "its signature cannot be fetched"},
	// signed by another key
	{signature_case::forged, "its signature is not the trusted key's", "its signature is not the trusted key's"},
	// the marker file changed after signing
	{signature_case::tampered, "its signature is not the trusted key's", "its signature is not the trusted key's"},
};

class signed_directory_test : public mirror_test {
protected:
	void SetUp() override
	{
		mirror_test::SetUp();
		unsetenv("DISPLAY");
		sign_key.clear(); // each case signs its copy of the disc as it needs
		ASSERT_EQ(mkdisc({"--make-key", box.path("keys/publisher")}), 0) << box.read("mkdisc.txt");
		ASSERT_EQ(mkdisc({"--make-key", box.path("keys/intruder")}), 0) << box.read("mkdisc.txt");
		author({{900, files}});
	}

	int mkdisc(const std::vector<std::string>& args)
	{
		fs::create_directories(box.path("keys"));
		return wait_program(start_program(program_path("tools/mkdisc/velmora-mkdisc"), args, box.path("mkdisc.txt")), 60);
	}

	// A copy of the authored disc whose signature stands as `kind` says.
	std::string disc_as(signature_case kind, const std::string& folder)
	{
		std::string copy = box.path(folder + "/");
		fs::copy(disc, copy, fs::copy_options::recursive);
		if (kind == signature_case::missing) return copy;
		std::string key = box.path(kind == signature_case::forged ? "keys/intruder" : "keys/publisher");
		EXPECT_EQ(mkdisc({"--sign", key, copy}), 0) << box.read("mkdisc.txt");
		if (kind == signature_case::tampered) box.write(folder + "/dvd_version.txt", "I\n900 version\nDVD\nVERSION Velmora 9.00\n\n");
		return copy;
	}

	// Serves a disc under `prefix` of `web`, as publish() serves the authored one.
	void publish_disc(const std::string& from, const nginx_fixture& web, const std::string& prefix)
	{
		std::string root = web.web_root + prefix.substr(1);
		fs::create_directories(root);
		fs::copy(from + name, root, fs::copy_options::recursive);
		fs::copy_file(from + "dvd_version.txt", root + "dvd_version.txt");
	}

	release_files files = {{"Resources/readme.txt", "read me"}, {"Aircraft/c172.acf", test_bytes(20000, 7)}};
	std::string trust = "--trusted-key=" + box.path("keys/publisher.pub");
};

TEST_F(signed_directory_test, the_installer_takes_only_a_disc_the_trusted_key_signed)
{
	for (const signature_row& row : rows) {
		SCOPED_TRACE(row.problem);
		std::string folder = "disc" + std::to_string(int(row.kind));
		std::string from = disc_as(row.kind, folder);
		std::string dest = box.path("dest" + std::to_string(int(row.kind)) + "/" + name + "/");
		// The good disc is trusted through the preference, the others through the command line.
		std::string key = row.kind == signature_case::good ? "--pref:_trusted_key=" + box.path("keys/publisher.pub") : trust;
		int code = wait_program(start_program(program_path("velmora-installer"),
		                                      {"--unattended", "--accept_eula", "--media=" + from, key, dest}, box.path("out.txt")),
		                        60);
		std::string out = box.read("out.txt");
		if (!*row.problem) {
			EXPECT_EQ(code, 0) << out;
			EXPECT_EQ(box.read("dest0/" + name + "/Resources/readme.txt"), "read me");
			continue;
		}
		EXPECT_EQ(code, 1) << out;
		EXPECT_NE(out.find("The directory file of the disc at " + from + " is not the publisher's: " + row.problem + "."),
		          std::string::npos) << out;
		EXPECT_FALSE(fs::exists(dest + "Resources/readme.txt")) << out;
	}
}

// As a package manager refuses an unsigned repository: the key built into the program is trusted
// without being named, and only --allow-unsigned takes an unsigned directory file, saying so.
TEST_F(signed_directory_test, an_unsigned_disc_is_refused_unless_unsigned_ones_are_allowed)
{
	std::string dest = box.path("dest/" + name + "/");
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--media=" + disc, dest};
	int code = wait_program(start_program(program_path("velmora-installer"), args, box.path("out.txt")), 60);
	EXPECT_EQ(code, 1) << box.read("out.txt");
	EXPECT_NE(box.read("out.txt").find("The directory file of the disc at " + disc + " is not the publisher's: it has no signature."),
	          std::string::npos) << box.read("out.txt");
	EXPECT_FALSE(fs::exists(dest + "Resources/readme.txt"));

	args.insert(args.begin(), {"--allow-unsigned", "--log=" + box.path("log.txt")});
	code = wait_program(start_program(program_path("velmora-installer"), args, box.path("out.txt")), 60);
	std::string said = "The directory file of the disc at " + disc + " is not the publisher's: it has no signature.\n"
	                   "It is used all the same, as --allow-unsigned says.";
	EXPECT_EQ(code, 0) << box.read("out.txt");
	EXPECT_NE(box.read("out.txt").find(said), std::string::npos) << box.read("out.txt");
	EXPECT_NE(box.read("log.txt").find("is not the publisher's: it has no signature."), std::string::npos) << box.read("log.txt");
	EXPECT_EQ(box.read("dest/" + name + "/Resources/readme.txt"), "read me");
}

TEST_F(signed_directory_test, an_unsigned_mirror_is_refused_unless_unsigned_ones_are_allowed)
{
	nginx_fixture web;
	publish(web, "/plain/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /plain/ Plain\n");
	std::string dest = box.path("dest/" + name + "/");
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), dest};
	pid_t refused = start_program(program_path("velmora-updater"), args, box.path("out.txt"));
	EXPECT_TRUE(wait_for_text(box.path("out.txt"), "The directory file from " + web.server() + " is refused: its signature cannot be fetched.", 60))
		<< box.read("out.txt");
	kill(refused, SIGTERM);
	wait_program(refused, 30);
	EXPECT_FALSE(fs::exists(dest + "Resources/readme.txt"));

	args.insert(args.begin(), {"--allow-unsigned", "--log=" + box.path("log.txt")});
	int code = wait_program(start_program(program_path("velmora-updater"), args, box.path("out.txt")), 120);
	EXPECT_EQ(code, 0) << box.read("out.txt");
	EXPECT_NE(box.read("out.txt").find("The directory file from " + web.server() + " is not the publisher's: it has no signature.\n"
	                                   "It is used all the same, as --allow-unsigned says."),
	          std::string::npos) << box.read("out.txt");
	EXPECT_NE(box.read("log.txt").find("is not the publisher's: it has no signature."), std::string::npos);
	EXPECT_EQ(read_file(dest + "Aircraft/c172.acf"), files["Aircraft/c172.acf"]);
}

TEST_F(signed_directory_test, a_key_file_that_cannot_be_read_refuses_every_disc)
{
	std::string from = disc_as(signature_case::good, "signed");
	int code = wait_program(start_program(program_path("velmora-installer"),
	                                      {"--unattended", "--accept_eula", "--media=" + from,
	                                       "--trusted-key=" + box.path("keys/nothing.pub"), box.path("dest/" + name)},
	                                      box.path("out.txt")),
	                        60);
	EXPECT_EQ(code, 1);
	EXPECT_NE(box.read("out.txt").find("the trusted key " + box.path("keys/nothing.pub") + " cannot be read"), std::string::npos)
		<< box.read("out.txt");
}

// A mirror whose directory file is refused is left for the next one, which the update then comes from.
TEST_F(signed_directory_test, the_updater_refuses_a_mirror_the_trusted_key_did_not_sign_and_goes_to_the_next)
{
	std::string good = disc_as(signature_case::good, "good");
	for (const signature_row& row : rows) {
		if (!*row.problem) continue;
		SCOPED_TRACE(row.problem);
		nginx_fixture bad_web, good_web;
		publish_disc(disc_as(row.kind, "bad" + std::to_string(int(row.kind))), bad_web, "/bad/");
		publish_disc(good, good_web, "/good/");
		box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + bad_web.server() + " /bad/ Bad\nSERVER " + good_web.server() +
		                             " /good/ Good\n");
		std::string dest = box.path("dest" + std::to_string(int(row.kind)) + "/" + name + "/");
		int code = wait_program(start_program(program_path("velmora-updater"),
		                                      {"--unattended", "--accept_eula", "--servers=" + box.path("servers.txt"), trust, dest},
		                                      box.path("out.txt")),
		                        120);
		std::string out = box.read("out.txt");
		EXPECT_EQ(code, 0) << out;
		EXPECT_NE(out.find("The directory file from " + bad_web.server() + " is refused: " + row.mirror_problem + "."), std::string::npos) << out;
		EXPECT_EQ(read_file(dest + "Aircraft/c172.acf"), files["Aircraft/c172.acf"]);
		EXPECT_EQ(requests_for(bad_web.access_log(), "/bad/Velmora%209.00/Resources/readme.txt.zip", 200), 0);
	}
}


// When every mirror's directory file is refused, the update does not ask again for ever: after the
// rounds --retries allows it ends with code 9 and says why.
TEST_F(signed_directory_test, the_updater_ends_when_every_mirror_is_refused_round_after_round)
{
	nginx_fixture bad_web;
	publish_disc(disc_as(signature_case::forged, "forged"), bad_web, "/bad/");
	box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + bad_web.server() + " /bad/ Bad\n");
	int code = wait_program(start_program(program_path("velmora-updater"),
	                                      {"--unattended", "--accept_eula", "--retries=2", "--servers=" + box.path("servers.txt"), trust,
	                                       box.path("dest/" + name + "/")},
	                                      box.path("out.txt")),
	                        120);
	std::string out = box.read("out.txt");
	EXPECT_EQ(code, 9) << out;
	EXPECT_NE(out.find("no download server has an acceptable directory file: " + bad_web.server() + "/bad/"), std::string::npos) << out;
	EXPECT_EQ(requests_for(bad_web.access_log(), "/bad/dvd_version.txt", 200), 2);
}
} // namespace
