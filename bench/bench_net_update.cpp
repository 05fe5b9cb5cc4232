// The whole update as a user runs it: the real `velmora-updater --unattended` installing a release of
// files of 1 MB (half text-like, half incompressible) from a signed mirror on nginx on loopback, every
// file checked by its SHA-256 and the files on the disk at the end, against what a user does by hand
// for the same verified tree: `curl --parallel` of every archive, `unzip` of each, then `md5sum -c`.
// Alternately, best of `rounds` each, into a fresh destination after a `sync`. With `other updater` (one
// built from another commit that trusts the same key), that one runs in each round too, beside ours.
// Usage: bench_net_update [files] [rounds] [other updater]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs `work` once, keeping its time if it is the best so far; prints it.
static void time_round(const char* name, timing_struct& best, const std::function<void()>& work)
{
	const double c0 = cpu_seconds_so_far();
	const auto t0 = std::chrono::steady_clock::now();
	work();
	const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu = cpu_seconds_so_far() - c0;
	best.wall = std::min(best.wall, wall);
	best.cpu = std::min(best.cpu, cpu);
	printf("  %-28s %6.3f s, %6.3f s of processor time\n", name, wall, cpu);
	fflush(stdout);
}

int main(int argc, char** argv)
{
	const int files = argc > 1 ? atoi(argv[1]) : 300;
	const int rounds = argc > 2 ? atoi(argv[2]) : 3;
	const std::string other = argc > 3 ? argv[3] : "";
	sandbox_class box; // the updater's preferences, cache and temporaries stay inside it
	unsetenv("DISPLAY"); // unattended, as on a server
	nginx_fixture web;
	make_mirror(box, web, files);
	write_curl_config(box, web, files);
	const double mb = files * double(file_size) / 1e6;
	printf("%d files of %.1f MB (half text-like, half incompressible) from nginx on loopback, %d processors\n\n", files,
	       file_size / 1e6, int(sysconf(_SC_NPROCESSORS_ONLN)));

	const std::string dest = box.path("dest/" + name + "/"), dl = box.path("dl/"), out = box.path("out/");
	auto updater_of = [&](const std::string& program) {
		return shell_quote(program) + " --unattended --accept_eula --servers=" + box.path("servers.txt") + " --log=" + box.path("log.txt") +
		       " " + shell_quote(dest) + " >/dev/null 2>&1";
	};
	const std::string updater = updater_of(program_path("velmora-updater")), other_updater = updater_of(other);
	const std::string by_hand = "mkdir -p " + dl + " " + out + " && curl -s --no-progress-meter --fail --parallel --parallel-max 4 -K " + box.path("curl.cfg") +
	                            " && for z in " + dl + "*.zip; do unzip -q -o \"$z\" -d " + out + " || exit 1; done && cd " + out +
	                            " && md5sum -c --quiet " + box.path("sums.md5");
	auto fresh = [&] { sh("rm -rf " + shell_quote(box.path("dest")) + " " + dl + " " + out + " && sync"); };
	timing_struct ours, theirs, others;
	for (int round = 0; round < rounds; ++round) {
		fresh();
		time_round("velmora-updater", ours, [&] { sh(updater); });
		fresh();
		time_round("curl, unzip each, md5sum -c", theirs, [&] { sh(by_hand); });
		if (other.empty()) continue;
		fresh();
		time_round("the other updater", others, [&] { sh(other_updater); });
	}
	// What each updater left must be the release, byte for byte.
	for (const std::string& run : {updater, other.empty() ? std::string() : other_updater}) {
		fresh();
		if (!run.empty() && (sh(run) || sh("cd " + shell_quote(dest) + " && md5sum -c --quiet " + box.path("sums.md5")))) return 1;
	}
	printf("\nbest of %d rounds:\n", rounds);
	report("velmora-updater", ours, "curl, unzip each, md5sum -c", theirs, mb);
	if (!other.empty()) report("velmora-updater", ours, "the other updater", others, mb);
	fresh();
	return 0;
}
