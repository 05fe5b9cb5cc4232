// The whole update as a user runs it: the real `velmora-updater --unattended` installing a release of
// files of 1 MB (half text-like, half incompressible) from a signed mirror on nginx on loopback, every
// file checked by its SHA-256 and the files on the disk at the end, against what a user does by hand
// for the same verified tree: `curl --parallel` of every archive, `unzip` of each, then `md5sum -c`.
// Alternately, best of `rounds` each, into a fresh destination after a `sync`.
// Usage: bench_net_update [files] [rounds]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_io.h"
#include "support/nginx_fixture.h"
#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

static const uint64_t file_size = 1 << 20;
static const std::string name = "Velmora 9.00";

static std::string file_name(int i)
{
	char text[32];
	snprintf(text, sizeof text, "f%03d.bin", i);
	return text;
}

// The release authored as a signed disc and published as the mirror "/m/"; the MD5 list of its files
// beside it, as a user's `md5sum -c` reads it.
static void make_mirror(const sandbox_class& box, const nginx_fixture& web, int files)
{
	const std::string release = box.path("release/");
	fs::create_directories(release);
	for (int i = 0; i < files; ++i) {
		if (i % 2 == 0) {
			write_text_file(release + file_name(i), file_size, unsigned(i));
		} else {
			std::ofstream(release + file_name(i), std::ios::binary) << test_bytes(file_size, unsigned(i));
		}
	}
	sh("cd " + release + " && md5sum * > " + box.path("sums.md5"));
	sh(signing_mkdisc() + " --name " + shell_quote(name) + " --release 900=" + release + " " + box.path("disc") + " >/dev/null");
	sh("cp -r " + shell_quote(box.path("disc/" + name)) + " " + web.web_root + "m && cp " + box.path("disc/dvd_version.txt") + " " +
	   web.web_root + "m/");
	fs::remove_all(release);
	std::ofstream(box.path("servers.txt")) << "I\n900 version\nSERVERS\nSERVER " << web.server() << " /m/ Mirror\n";
}

// curl's list of every archive's address and where it goes.
static void write_curl_config(const sandbox_class& box, const nginx_fixture& web, int files)
{
	std::ofstream cfg(box.path("curl.cfg"));
	for (int i = 0; i < files; ++i)
		cfg << "url = \"http://" << web.server() << "/m/Velmora%209.00/" << file_name(i) << ".zip\"\noutput = \""
		    << box.path("dl/") << file_name(i) << ".zip\"\n";
}

int main(int argc, char** argv)
{
	const int files = argc > 1 ? atoi(argv[1]) : 300;
	const int rounds = argc > 2 ? atoi(argv[2]) : 3;
	sandbox_class box; // the updater's preferences, cache and temporaries stay inside it
	unsetenv("DISPLAY"); // unattended, as on a server
	nginx_fixture web;
	make_mirror(box, web, files);
	write_curl_config(box, web, files);
	const double mb = files * double(file_size) / 1e6;
	printf("%d files of %.1f MB (half text-like, half incompressible) from nginx on loopback, %d processors\n\n", files,
	       file_size / 1e6, int(sysconf(_SC_NPROCESSORS_ONLN)));

	const std::string dest = box.path("dest/" + name + "/"), dl = box.path("dl/"), out = box.path("out/");
	const std::string updater = shell_quote(program_path("velmora-updater")) + " --unattended --accept_eula --servers=" +
	                            box.path("servers.txt") + " --log=" + box.path("log.txt") + " " + shell_quote(dest) +
	                            " >/dev/null 2>&1";
	const std::string by_hand = "mkdir -p " + dl + " " + out + " && curl -s --no-progress-meter --fail --parallel --parallel-max 4 -K " + box.path("curl.cfg") +
	                            " && for z in " + dl + "*.zip; do unzip -q -o \"$z\" -d " + out + " || exit 1; done && cd " + out +
	                            " && md5sum -c --quiet " + box.path("sums.md5");
	auto fresh = [&] { sh("rm -rf " + shell_quote(box.path("dest")) + " " + dl + " " + out + " && sync"); };
	timing_struct ours, theirs;
	time_both(rounds, ours, [&] { sh(updater); }, theirs, [&] { sh(by_hand); }, fresh);
	// What the updater left must be the release, byte for byte.
	fresh();
	if (sh(updater) || sh("cd " + shell_quote(dest) + " && md5sum -c --quiet " + box.path("sums.md5"))) return 1;
	report("velmora-updater", ours, "curl, unzip each, md5sum -c", theirs, mb);
	fresh();
	return 0;
}
