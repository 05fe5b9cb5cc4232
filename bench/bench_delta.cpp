// Updates that download only what changed: the real velmora-updater brings an installation of one
// release up to the next from a local nginx, once with patches and once with whole archives
// (--no-patches), each over a link of `link MB/s` that nginx shapes (a quarter of it for each of the
// updater's four requests), beside `rsync --no-whole-file --stats` of the same two trees. The first
// release is there in two ways: copied in, so that the examination reads every installed byte, and
// installed by the updater itself, as on a player's machine, whose signature memory spares that. Then the
// patches are applied alone, to time them (MB/s of output) and to take the peak of the memory that is not
// mapped from a file (RssAnon, sampled every millisecond).
//
//   bench_delta [sample files] [large file MB] [link MB/s]
//
// The sample: 40 text-like files of 2 MB, 32 of them changed by ten scattered edits of up to 2 KB, every
// fourth also by an insertion of 2 KB that shifts the rest. The large file: 1000 MB with 40 scattered edits.
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench_io.h"
#include "io/files.h"
#include "io/patch.h"
#include "support/nginx_fixture.h"
#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

static const std::string name = "Velmora 9.00";
static const std::string link_root = "/link";

static std::string slurp(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// `edits` scattered edits of up to 2 KB, and with `insert` an insertion of 2 KB at a third.
static void change_file(const std::string& path, int edits, bool insert, uint32_t seed)
{
	std::string s = slurp(path);
	uint32_t x = seed * 2654435761u + 7;
	for (int e = 0; e < edits; ++e) {
		x = x * 1664525u + 1013904223u;
		size_t at = (s.size() / edits) * e + x % (s.size() / edits / 2), len = 1 + (x >> 8) % 2048;
		for (size_t i = at; i < std::min(s.size(), at + len); ++i) s[i] = char('A' + (i * 7 + x) % 26);
	}
	if (insert) s.insert(s.size() / 3, std::string(2048, char('a' + seed % 26)));
	std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
}

// Half text-like, half bytes that do not compress, in blocks of 64 KB: its zip is about half its size.
static void write_sample_file(const std::string& path, uint32_t seed)
{
	write_text_file(path, 2000000, seed);
	std::string s = slurp(path);
	for (size_t at = 0, block = 0; at < s.size(); at += 65536, ++block)
		if (block % 2) s.replace(at, std::min<size_t>(65536, s.size() - at), test_bytes(std::min<size_t>(65536, s.size() - at), seed * 1000 + unsigned(block)));
	std::ofstream(path, std::ios::binary | std::ios::trunc) << s;
}

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Bytes of the answers in nginx's access log (the field after the status) under `prefix`.
static long long bytes_served(const std::string& access_log, const std::string& prefix)
{
	std::istringstream lines(access_log);
	long long total = 0;
	for (std::string line; std::getline(lines, line);) {
		size_t get = line.find("\"GET " + prefix), end = line.find(" HTTP/1.1\" ");
		if (get == std::string::npos || end == std::string::npos) continue;
		std::istringstream rest(line.substr(end + 11));
		int status = 0;
		long long bytes = 0;
		rest >> status >> bytes;
		total += bytes;
	}
	return total;
}

// Every file of `release` is in `dest` with the same content (the updater also makes its fixed folders).
static bool same_files(const std::string& release, const std::string& dest)
{
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(release))
		if (e.is_regular_file() && slurp(e.path().string()) != slurp(dest + e.path().string().substr(release.size()))) return false;
	return true;
}

struct update_struct {
	double seconds = 0;
	long long bytes = 0;
	bool exact = false; // the destination ends equal to the release
};

// The updater brings `dest` up to the release of the mirrors in `servers`; 0 or its exit code, said.
static int updater(const sandbox_class& sb, const std::string& servers, const std::string& dest, bool patches)
{
	std::vector<std::string> args = {"--unattended", "--accept_eula", "--servers=" + sb.path(servers), dest};
	if (!patches) args.insert(args.begin(), "--no-patches");
	int code = wait_program(start_program(program_path("velmora-updater"), args, sb.path("updater.txt")), 3600);
	if (code != 0) fprintf(stderr, "velmora-updater ended with %d:\n%s\n", code, slurp(sb.path("updater.txt")).c_str());
	return code;
}

// Release 1 is installed into `dest` by the updater from its own mirror. A record of the signature memory
// is trusted only for a file older than it by 2 s, which every file of a real installation is but the last
// few: a second run 2 s later reads those again and keeps the memory that the update then finds.
static void install_release1(const sandbox_class& sb, const std::string& dest)
{
	fs::create_directories(dest);
	if (updater(sb, "servers1.txt", dest, false)) exit(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(2100));
	if (updater(sb, "servers1.txt", dest, false)) exit(1);
}

// The updater brings `dest` (release 1) up to release 2 through the shaped link.
static update_struct run_updater(const sandbox_class& sb, const nginx_fixture& web, const std::string& dest, const std::string& release2,
                                 bool patches)
{
	long long before = bytes_served(web.access_log(), link_root + "/");
	sh("sync");
	auto t0 = std::chrono::steady_clock::now();
	updater(sb, "servers.txt", dest, patches);
	update_struct u;
	u.seconds = seconds_since(t0);
	std::this_thread::sleep_for(std::chrono::milliseconds(200)); // nginx writes its log line after the answer
	u.bytes = bytes_served(web.access_log(), link_root + "/") - before;
	u.exact = same_files(release2, dest);
	return u;
}

struct rsync_struct {
	double seconds = 0;
	long long sent = 0;
};

static rsync_struct run_rsync(const std::string& release2, const std::string& dest)
{
	sh("sync");
	auto t0 = std::chrono::steady_clock::now();
	std::string out = shell_output("rsync -a --no-whole-file --stats " + shell_quote(release2 + "/") + " " + shell_quote(dest + "/"));
	rsync_struct r{seconds_since(t0), 0};
	// rsync groups the digits with commas
	for (size_t at = out.find("Total bytes sent: ") + 18; at >= 18 && at < out.size() && out[at] != '\n'; ++at)
		if (isdigit((unsigned char)out[at])) r.sent = r.sent * 10 + (out[at] - '0');
	return r;
}

// Peak RssAnon (kB) of this process while `work` runs.
static long peak_anonymous_kb(const std::function<void()>& work)
{
	std::atomic<bool> done{false};
	std::atomic<long> peak{0};
	std::thread sampler([&] {
		while (!done) {
			std::ifstream status("/proc/self/status");
			for (std::string line; std::getline(status, line);)
				if (line.rfind("RssAnon:", 0) == 0) peak = std::max(peak.load(), atol(line.c_str() + 8));
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	});
	work();
	done = true;
	sampler.join();
	return peak;
}

struct apply_struct {
	double mb_per_s = 0;
	long peak_anon_kb = 0, before_anon_kb = 0;
	int failures = 0;
};

// Applies every patch of the disc to copies of release 1's files, as the updater does, one after another.
static apply_struct apply_all(const std::string& disc, const std::string& release1, const std::string& work)
{
	std::istringstream index(slurp(disc + name + "/directory.patches"));
	struct job_struct {
		std::string file, patch, sha;
	};
	std::vector<job_struct> jobs;
	std::string dir;
	for (std::string line; std::getline(index, line);) {
		if (line.rfind("DIR ", 0) == 0) dir = line.substr(4 + name.size() + 1);
		if (line.rfind("PATCH ", 0) != 0) continue;
		std::istringstream w(line.substr(6));
		std::string base, size, sha, patch, file;
		w >> base >> size >> sha >> patch;
		std::getline(w, file);
		jobs.push_back({dir + file.substr(1), disc + name + "/" + patch, sha});
	}
	sh("rm -rf " + shell_quote(work) + " && cp -a " + shell_quote(release1) + " " + shell_quote(work) + " && sync");
	apply_struct a;
	double bytes = 0, seconds = 0;
	a.before_anon_kb = peak_anonymous_kb([] {});
	a.peak_anon_kb = peak_anonymous_kb([&] {
		for (const job_struct& j : jobs) {
			std::string reason;
			one_file_struct expect;
			auto t0 = std::chrono::steady_clock::now();
			if (apply_patch(work + "/" + j.file, j.patch, j.sha, expect, reason)) {
				fprintf(stderr, "%s: %s\n", j.file.c_str(), reason.c_str());
				++a.failures;
			}
			seconds += seconds_since(t0);
			bytes += double(fs::file_size(work + "/" + j.file));
		}
	});
	a.mb_per_s = bytes / 1e6 / seconds;
	return a;
}

static long long tree_bytes(const std::string& root, const std::string& suffix)
{
	long long total = 0;
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
		if (e.is_regular_file() && e.path().string().ends_with(suffix)) total += (long long)e.file_size();
	return total;
}

static void one_case(const sandbox_class& sb, const char* title, const std::string& tag, const std::function<void(const std::string&, const std::string&)>& make,
                     double link_mb)
{
	std::string r1 = sb.path(tag + "/r1"), r2 = sb.path(tag + "/r2"), disc = sb.path(tag + "/disc/");
	fs::create_directories(r1);
	fs::create_directories(r2);
	make(r1, r2);
	auto t0 = std::chrono::steady_clock::now();
	if (sh(signing_mkdisc() + " --patches --name " + shell_quote(name) + " --release 1=" + shell_quote(r1) + " --release 2=" + shell_quote(r2) + " " +
	       shell_quote(disc) + " >/dev/null"))
		exit(1);
	double authoring = seconds_since(t0);
	std::string disc1 = sb.path(tag + "/disc1/");
	if (sh(signing_mkdisc() + " --name " + shell_quote(name) + " --release 1=" + shell_quote(r1) + " " + shell_quote(disc1) + " >/dev/null")) exit(1);
	std::string share = std::to_string(static_cast<long>(link_mb * 1e6 / 4));
	// Release 1 is installed over a link shaped like the update's.
	nginx_fixture web(false, false, "location " + link_root + "/ { limit_rate " + share + "; sendfile_max_chunk 64k; } location /r1/ { limit_rate " + share +
	                                    "; sendfile_max_chunk 64k; }");
	for (const auto& [from, root] : {std::pair(disc, link_root.substr(1)), std::pair(disc1, std::string("r1"))})
		sh("mkdir -p " + shell_quote(web.web_root + root) + " && cp -a " + shell_quote(from + name) + "/. " + shell_quote(web.web_root + root) + " && cp " +
		   shell_quote(from + "dvd_version.txt") + " " + shell_quote(web.web_root + root + "/"));
	sb.write("servers.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " " + link_root + "/ Bench\n");
	sb.write("servers1.txt", "I\n900 version\nSERVERS\nSERVER " + web.server() + " /r1/ Bench\n");
	// [copied in, installed] x [patches, whole archives]
	update_struct runs[2][2];
	for (int installed = 0; installed < 2; ++installed)
		for (int whole = 0; whole < 2; ++whole) {
			std::string dest = sb.path(tag + "/" + std::to_string(installed) + std::to_string(whole) + "/" + name);
			if (installed) install_release1(sb, dest);
			else sh("mkdir -p " + shell_quote(dest) + " && cp -a " + shell_quote(r1) + "/. " + shell_quote(dest));
			runs[installed][whole] = run_updater(sb, web, dest, r2, !whole);
		}
	std::string rs = sb.path(tag + "/rsync");
	sh("mkdir -p " + shell_quote(rs) + " && cp -a " + shell_quote(r1) + "/. " + shell_quote(rs));
	rsync_struct rsync = run_rsync(r2, rs);
	apply_struct apply = apply_all(disc, r1, sb.path(tag + "/apply"));
	long long archives = tree_bytes(disc + name + "/" + name, ""), patch_files = tree_bytes(disc + name + "/patches", "");
	printf("\n%s (authored in %.1f s: %.2f MB of archives, %.3f MB of patches)\n", title, authoring, archives / 1e6, patch_files / 1e6);
	const update_struct &patched = runs[1][0], &whole = runs[1][1];
	for (int installed = 1; installed >= 0; --installed) {
		const char* how = installed ? "release 1 installed" : "release 1 copied in";
		for (int w = 0; w < 2; ++w) {
			const update_struct& u = runs[installed][w];
			printf("  updater, %s, %-15s%9.3f MB downloaded, %6.2f s%s\n", how, w ? "whole archives:" : "patches:", u.bytes / 1e6, u.seconds,
			       u.exact ? "" : " (NOT THE RELEASE)");
		}
		printf("    elapsed: whole / patches %.1f on the %.0f MB/s link\n", runs[installed][1].seconds / runs[installed][0].seconds, link_mb);
	}
	printf("  rsync --no-whole-file:  %9.3f MB sent,       %6.2f s (local, unshaped)\n", rsync.sent / 1e6, rsync.seconds);
	printf("  bytes: patches / rsync %.2f, whole archives / patches %.1f\n", double(patched.bytes) / double(rsync.sent),
	       double(whole.bytes) / double(patched.bytes));
	printf("  the transfer alone at %.0f MB/s: %.3f s with patches, %.3f s whole\n", link_mb, patched.bytes / (link_mb * 1e6),
	       whole.bytes / (link_mb * 1e6));
	printf("  applying the patches alone: %.0f MB/s of output, RssAnon %ld kB before, peak %ld kB%s\n", apply.mb_per_s, apply.before_anon_kb,
	       apply.peak_anon_kb, apply.failures ? " (FAILURES)" : "");
}

int main(int argc, char** argv)
{
	int files = argc > 1 ? atoi(argv[1]) : 40;
	long large_mb = argc > 2 ? atol(argv[2]) : 1000;
	double link_mb = argc > 3 ? atof(argv[3]) : 125;
	sandbox_class sb;
	one_case(sb, "Sample update", "sample", [&](const std::string& r1, const std::string& r2) {
		for (int i = 0; i < files; ++i) {
			std::string file = "/Aircraft/part " + std::to_string(i) + ".obj";
			fs::create_directories(r1 + "/Aircraft");
			fs::create_directories(r2 + "/Aircraft");
			write_sample_file(r1 + file, uint32_t(i + 1));
			fs::copy_file(r1 + file, r2 + file);
			if (i < files * 4 / 5) change_file(r2 + file, 10, i % 4 == 0, uint32_t(i + 100));
		}
	}, link_mb);
	if (large_mb <= 0) return 0;
	one_case(sb, "Large file", "large", [&](const std::string& r1, const std::string& r2) {
		write_text_file(r1 + "/scenery.dat", uint64_t(large_mb) * 1000000, 5);
		fs::copy_file(r1 + "/scenery.dat", r2 + "/scenery.dat");
		change_file(r2 + "/scenery.dat", 40, false, 9);
	}, link_mb);
	return 0;
}
