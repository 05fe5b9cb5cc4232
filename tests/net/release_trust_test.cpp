// What a lying disc or mirror can hand over with the publisher's own signature, met by the real
// programs: an older signed release replayed over a newer installation, a signature past its expiry,
// and a file swapped for its MD5 twin (the published 128-byte collision blocks). The discs are signed
// by velmora-mkdisc with the build's own key, which the programs trust.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <fstream>

#include "io/directory_signature.h"
#include "io/md5.h"
#include "mirror_fixture.h"
#include "support/disc_fixture.h"
#include "support/program.h"

namespace fs = std::filesystem;

namespace {

// Two 128-byte blocks with one MD5 (Wang and Yu, 2004). MD5 takes its input block by block, so the same
// bytes after each keep the two files' MD5 equal.
const char* const collision_a =
	"d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf280373c5b"
	"d8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396f9652b6ff72a70";
const char* const collision_b =
	"d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325f1415a085125e8f7cdc99fd91dbd7280373c5b"
	"d8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396f965ab6ff72a70";

std::string bytes_of_hex(const std::string& hex)
{
	std::string out;
	for (size_t i = 0; i < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
	return out;
}

const std::string tail = " and the rest of the aircraft's file, the same in both twins\n";
const std::string original = bytes_of_hex(collision_a) + tail;
const std::string twin = bytes_of_hex(collision_b) + tail;

class release_trust_test : public mirror_test {
protected:
	void SetUp() override
	{
		mirror_test::SetUp();
		unsetenv("DISPLAY");
		dest = box.path("dest/" + name + "/");
	}

	// Runs a program to its end; its exit code, with what it printed in `out`.
	int run(const char* program, std::vector<std::string> args)
	{
		args.push_back(dest);
		int code = wait_program(start_program(program_path(program), args, box.path("out.txt")), 120);
		out = box.read("out.txt");
		return code;
	}

	std::string servers(const std::vector<std::pair<const nginx_fixture*, std::string>>& mirrors)
	{
		std::string list = "I\n900 version\nSERVERS\n";
		for (const auto& [web, prefix] : mirrors) list += "SERVER " + web->server() + " " + prefix + " Mirror\n";
		box.write("servers.txt", list);
		return "--servers=" + box.path("servers.txt");
	}

	// Signs the disc's directory file with the build's key as velmora-mkdisc would, stating `statement`.
	void sign_as(const std::string& disc_folder, const dir_statement_struct& statement)
	{
		std::string folder = disc_folder + name + "/";
		std::string message = dir_sig_message(statement, read_file(disc_folder + "dvd_version.txt"),
		                                      read_file(folder + "directory.txt.zip"), read_file(folder + dir_sums_name));
		std::string pem = read_file(VELMORA_BUILD_KEY);
		BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
		EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
		EVP_MD_CTX* ctx = EVP_MD_CTX_new();
		unsigned char sig[64];
		size_t len = sizeof sig;
		ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
		ASSERT_EQ(EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()), 1);
		EVP_MD_CTX_free(ctx);
		EVP_PKEY_free(key);
		BIO_free(bio);
		std::string hex = hex_of(sig, len);
		std::ofstream(folder + dir_sig_name) << "I\n900 version\nSIGNATURE\nRELEASE " << statement.release << "\nSIGNED " << statement.signed_at
		                                     << "\nEXPIRES " << statement.expires << "\nED25519 " << hex << "\n";
	}

	// Release 840 has a tool that 900 withdrew.
	release_files r840 = {{"Resources/readme.txt", "read me"}, {"Resources/tool.exe", "old tool"}};
	release_files r900 = {{"Resources/readme.txt", "read me, release 900"}};
	std::string dest, out;
};

TEST_F(release_trust_test, an_older_signed_disc_is_refused_over_a_newer_installation_unless_a_downgrade_is_meant)
{
	author({{840, r840}}, {}, "old");
	std::string old_disc = disc;
	author({{840, r840}, {900, r900}}, {}, "new");
	ASSERT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + disc}), 0) << out;

	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + old_disc}), 1) << out;
	EXPECT_NE(out.find("The directory file of the disc at " + old_disc + " is refused: it is release 840, older than release 900 installed in " +
	                   dest + " (--allow-downgrade installs it all the same)."),
	          std::string::npos) << out;
	EXPECT_FALSE(fs::exists(dest + "Resources/tool.exe"));
	EXPECT_EQ(read_file(dest + "Resources/readme.txt"), "read me, release 900");

	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--allow-downgrade", "--media=" + old_disc}), 0) << out;
	EXPECT_EQ(read_file(dest + "Resources/tool.exe"), "old tool");
	// The highest release installed stays the mark: the older disc still needs the word.
	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + old_disc}), 1) << out;
}

TEST_F(release_trust_test, a_mirror_that_replays_an_older_signed_release_is_left_for_the_next)
{
	nginx_fixture old_web, new_web;
	author({{840, r840}}, {}, "old");
	publish(old_web, "/old/");
	author({{840, r840}, {900, r900}}, {}, "new");
	publish(new_web, "/new/");
	ASSERT_EQ(run("velmora-updater", {"--unattended", "--accept_eula", servers({{&new_web, "/new/"}})}), 0) << out;

	EXPECT_EQ(run("velmora-updater", {"--unattended", "--accept_eula", servers({{&old_web, "/old/"}, {&new_web, "/new/"}})}), 0) << out;
	EXPECT_NE(out.find("The directory file from " + old_web.server() + " is refused: it is release 840, older than release 900 installed in " +
	                   dest + " (--allow-downgrade installs it all the same)."),
	          std::string::npos) << out;
	EXPECT_FALSE(fs::exists(dest + "Resources/tool.exe"));
	EXPECT_EQ(requests_for(old_web.access_log(), "/old/Velmora%209.00/Resources/tool.exe.zip", 200), 0);

	EXPECT_EQ(run("velmora-updater", {"--unattended", "--accept_eula", "--allow-downgrade", servers({{&old_web, "/old/"}})}), 0) << out;
	EXPECT_EQ(read_file(dest + "Resources/tool.exe"), "old tool");
}

TEST_F(release_trust_test, a_signature_past_its_expiry_is_refused)
{
	// velmora-mkdisc --valid-days states an expiry that has not come yet
	sign_key.clear();
	author({{900, r900}}, {}, "expiring");
	ASSERT_EQ(wait_program(start_program(program_path("tools/mkdisc/velmora-mkdisc"), {"--sign", VELMORA_BUILD_KEY, "--valid-days=30", disc},
	                                     box.path("mkdisc.txt")),
	                       60),
	          0) << box.read("mkdisc.txt");
	EXPECT_NE(box.read("expiring/" + name + "/" + dir_sig_name).find("\nEXPIRES "), std::string::npos);
	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + disc}), 0) << out;

	sign_as(disc, {900, 999000000, 1000000000});
	fs::remove_all(dest);
	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + disc}), 1) << out;
	EXPECT_NE(out.find("The directory file of the disc at " + disc + " is not the publisher's: its signature expired on 2001-09-09 01:46 UTC."),
	          std::string::npos) << out;
	EXPECT_FALSE(fs::exists(dest + "Resources/readme.txt"));
}

// The disc lists the original; a disc or mirror serves its twin, or the twin lies in the destination.
// The twin is refused and said; the same disc or mirror with the right archive installs the original.
TEST_F(release_trust_test, the_md5_twin_of_a_listed_file_is_refused_with_the_list_of_sha256_signatures)
{
	ASSERT_NE(original, twin);
	ASSERT_EQ(md5_of(original), md5_of(twin));
	const release_files r900 = {{"Aircraft/trainer.acf", original}, {"Resources/readme.txt", "read me"}};
	author({{900, r900}});
	ASSERT_NE(read_file(disc + name + "/" + dir_sums_name).find(sha256_of(original)), std::string::npos);
	const std::string right_archive = read_file(disc + name + "/" + name + "/Aircraft/trainer.acf.zip");
	nginx_fixture web;
	const std::string mirror = servers({{&web, "/twin/"}});
	const std::string twin_archive = name + "/" + name + "/Aircraft/trainer.acf.zip";
	struct {
		const char* program;
		std::vector<std::string> args;
		int refused_code;
		std::string said; // what the output says besides the refusal of the archive
	} cases[] = {
		{"velmora-installer", {"--media=" + disc}, 1, "The installer cannot extract a file."},
		{"velmora-updater", {"--retries=1", mirror}, 5, "No server delivered 1 files:\n  " + name + "/Aircraft/trainer.acf\n"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.program);
		fs::remove_all(dest);
		disc_fixture_class(disc, name).add_file(name + "/Aircraft/trainer.acf", twin);
		publish(web, "/twin/");
		std::vector<std::string> args = {"--unattended", "--accept_eula"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		EXPECT_EQ(run(c.program, args), c.refused_code) << out;
		EXPECT_NE(out.find("holds a 'trainer.acf' that is not the one the directory file lists"), std::string::npos) << out;
		EXPECT_NE(out.find(c.said), std::string::npos) << out;
		EXPECT_EQ(out.find("Installation Complete!"), std::string::npos) << out;
		EXPECT_FALSE(fs::exists(dest + "Aircraft/trainer.acf"));

		std::ofstream(disc + twin_archive, std::ios::binary) << right_archive;
		publish(web, "/twin/");
		EXPECT_EQ(run(c.program, args), 0) << out;
		EXPECT_EQ(read_file(dest + "Aircraft/trainer.acf"), original);
		EXPECT_EQ(read_file(dest + "Resources/readme.txt"), "read me");
	}

	// In the destination the twin passes for no version: it is a file the user changed.
	box.write("dest/" + name + "/Aircraft/trainer.acf", twin);
	EXPECT_EQ(run("velmora-installer", {"--verify", "--media=" + disc}), 8) << out;
	EXPECT_NE(out.find("modified: " + dest + "Aircraft/trainer.acf"), std::string::npos) << out;
	EXPECT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--modified=overwrite", "--media=" + disc}), 0) << out;
	EXPECT_EQ(read_file(dest + "Aircraft/trainer.acf"), original);
}

} // namespace
