// A refused certificate, as the updater says it with nobody at the screen: each kind (another host's,
// expired, self-signed, from an unknown authority), made by openssl and served by a real nginx over TLS.
#include "net/tls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mirror_fixture.h"
#include "support/program.h"

namespace {

// The certificates of one test, in `dir`: a trusted authority (ca.pem) and one server key
// (server.key) certified four ways, each in the file named after its kind.
void make_refused_certificates(const std::string& dir)
{
	std::ofstream(dir + "localhost.cnf") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
	std::ofstream(dir + "elsewhere.cnf") << "subjectAltName=DNS:elsewhere.example\nbasicConstraints=CA:FALSE\n";
	// `openssl ca` alone sets a validity that has ended.
	std::ofstream(dir + "ca.cnf") << "[ca]\ndefault_ca = test\n[test]\ndatabase = " << dir << "index.txt\nnew_certs_dir = " << dir
	                              << "\nserial = " << dir << "serial\ncertificate = " << dir << "ca.pem\nprivate_key = " << dir
	                              << "ca.key\ndefault_md = sha256\npolicy = any\nx509_extensions = leaf\n"
	                                 "[any]\ncommonName = supplied\n[leaf]\nsubjectAltName = DNS:localhost\n";
	std::ofstream(dir + "index.txt");
	std::ofstream(dir + "serial") << "01\n";
	const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
	const std::string commands =
		"cd " + shell_quote(dir) + " && openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Trusted Test Authority'" +
		" && openssl req -x509" + key + " -keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Unknown Test Authority'" +
		" && openssl req" + key + " -keyout server.key -out localhost.csr -subj /CN=localhost" +
		" && openssl req -new -key server.key -out elsewhere.csr -subj /CN=elsewhere.example" +
		" && openssl x509 -req -in elsewhere.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile elsewhere.cnf -out another-host.pem" +
		" && openssl x509 -req -in localhost.csr -CA other-ca.pem -CAkey other-ca.key -CAcreateserial -days 2 -extfile localhost.cnf"
		" -out unknown-authority.pem" +
		" && openssl req -x509 -key server.key -out self-signed.pem -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost" +
		" && openssl ca -batch -config ca.cnf -notext -startdate 20200101000000Z -enddate 20200102000000Z -in localhost.csr -out expired.pem";
	ASSERT_EQ(run_shell("(" + commands + ") >openssl.txt 2>&1"), 0) << read_file(dir + "openssl.txt");
}

class refused_certificate_test : public mirror_test {};

// With the authority trusted (--ca-file), each refused certificate ends the run (code 2) with the reason
// it was refused, not the system's word for a failed handshake.
TEST_F(refused_certificate_test, the_updater_says_why_the_certificate_was_refused)
{
	const std::string dir = box.path("certificates/");
	std::filesystem::create_directories(dir);
	make_refused_certificates(dir);
	const struct {
		const char* kind;
		std::string reason;
	} cases[] = {
		{"another-host", "it is made out to another host name"},
		{"expired", "it has expired"},
		{"self-signed", "it is self-signed"},
		{"unknown-authority", "its certificate authority is unknown"},
	};
	std::string servers;
	std::vector<int> ports;
	for (const auto& c : cases) {
		ports.push_back(free_loopback_port());
		servers += "server { listen 127.0.0.1:" + std::to_string(ports.back()) + " ssl; root www; ssl_certificate " + dir + c.kind +
		           ".pem; ssl_certificate_key " + dir + "server.key; }\n";
	}
	nginx_fixture web(false, false, "", servers);
	author({{900, {{"Resources/readme.txt", "read me"}}}});
	publish(web, "/one/");
	unsetenv("DISPLAY");
	for (size_t i = 0; i < std::size(cases); ++i) {
		SCOPED_TRACE(cases[i].kind);
		ASSERT_TRUE(wait_for_port(ports[i]));
		const std::string server = "https://localhost:" + std::to_string(ports[i]);
		box.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + server + " /one/ Secure\n");
		const int code = wait_program(start_program(program_path("velmora-updater"),
		                                            {"--unattended", "--accept_eula", "--retries=1", "--ca-file=" + dir + "ca.pem",
		                                             "--servers=" + box.path("servers.txt"), box.path("dest/" + name)},
		                                            box.path("out.txt")),
		                              60);
		const std::string out = box.read("out.txt");
		EXPECT_EQ(code, 2) << out;
		EXPECT_NE(out.find("cannot reach any download server: " + server + "/one/dvd_version.txt: the server's certificate is refused: " +
		                   cases[i].reason + "\n"),
		          std::string::npos)
			<< out;
		EXPECT_EQ(out.find("Protocol error"), std::string::npos) << out;
	}
}

} // namespace
