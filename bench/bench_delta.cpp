// Updates that download only what changed: the real velmora-updater brings an installation of one
// release up to the next from a local nginx, once with patches and once with whole archives
// (--no-patches), each over a link of `link MB/s` that nginx shapes (a quarter of it for each of the
// updater's four requests), beside `rsync --no-whole-file --stats` of the same two trees. The first
// release is there in two ways: copied in, so that the examination reads every installed byte, and
// installed by the updater itself, as on a player's machine, whose signature memory spares that. Then the
// patches are applied alone, to time them (MB/s of output) and to take the peak of the memory that is not
// mapped from a file (RssAnon, sampled every millisecond).
//
//   bench_delta [sample files] [large file MB] [link MB/s] [huge file MiB]
//
// The sample: 40 text-like files of 2 MB, 32 of them changed by ten scattered edits of up to 2 KB, every
// fourth also by an insertion of 2 KB that shifts the rest. The large file: 1000 MB with 40 scattered edits.
// The huge file (none unless asked: 4096 for the memory bound of a 4 GB file) is measured without the
// updater: the sizes, and the patch applied alone.
#include <malloc.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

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

// A copy of `from` at `to` with `edits` scattered edits of up to 2 KB, and with `insert` an insertion of
// 2 KB at a third; streamed, for a file of any size.
static void changed_copy(const std::string& from, const std::string& to, int edits, bool insert, uint32_t seed)
{
	struct edit_struct {
		uint64_t at, len;
		uint32_t x;
	};
	const uint64_t size = fs::file_size(from), cut = insert ? size / 3 : UINT64_MAX;
	std::vector<edit_struct> list;
	uint32_t x = seed * 2654435761u + 7;
	for (int e = 0; e < edits; ++e) {
		x = x * 1664525u + 1013904223u;
		list.push_back({(size / edits) * e + x % (size / edits / 2), 1 + (x >> 8) % 2048, x});
	}
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary | std::ios::trunc);
	std::vector<char> buf(1 << 20);
	for (uint64_t pos = 0; pos < size;) {
		size_t n = size_t(std::min<uint64_t>(buf.size(), size - pos));
		if (pos < cut && cut < pos + n) n = size_t(cut - pos);
		in.read(buf.data(), std::streamsize(n));
		for (const edit_struct& e : list)
			for (uint64_t i = std::max(e.at, pos); i < std::min(e.at + e.len, pos + n); ++i) buf[i - pos] = char('A' + (i * 7 + e.x) % 26);
		out.write(buf.data(), std::streamsize(n));
		pos += n;
		if (pos == cut) out << std::string(2048, char('a' + seed % 26));
	}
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
		do { // once at least, for work that ends at once
			std::ifstream status("/proc/self/status");
			for (std::string line; std::getline(status, line);)
				if (line.rfind("RssAnon:", 0) == 0) peak = std::max(peak.load(), atol(line.c_str() + 8));
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		} while (!done);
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
	malloc_trim(0); // what the cases before left to the allocator is not counted as the patches'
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

struct authored_case_struct {
	std::string r1, r2, disc; // the two releases and the disc with the patches
	double seconds = 0;        // authoring it
	long long archives = 0, patches = 0;
};

// Makes the two releases of case `tag` and authors the disc of both with patches.
static authored_case_struct author_case(const sandbox_class& sb, const std::string& tag,
                                        const std::function<void(const std::string&, const std::string&)>& make)
{
	authored_case_struct a{sb.path(tag + "/r1"), sb.path(tag + "/r2"), sb.path(tag + "/disc/")};
	fs::create_directories(a.r1);
	fs::create_directories(a.r2);
	make(a.r1, a.r2);
	// Release 2 is the newer: rsync skips a file whose size and time match, and a changed copy written
	// within the second of its original matches both.
	for (const fs::directory_entry& e : fs::recursive_directory_iterator(a.r2))
		if (e.is_regular_file()) fs::last_write_time(e.path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
	auto t0 = std::chrono::steady_clock::now();
	if (sh(signing_mkdisc() + " --patches --name " + shell_quote(name) + " --release 1=" + shell_quote(a.r1) + " --release 2=" + shell_quote(a.r2) +
	       " " + shell_quote(a.disc) + " >/dev/null"))
		exit(1);
	a.seconds = seconds_since(t0);
	a.archives = tree_bytes(a.disc + name + "/" + name, "");
	a.patches = tree_bytes(a.disc + name + "/patches", "");
	return a;
}

// rsync of release 2 over a copy of release 1 in `tag`'s folder, which it removes afterwards.
static rsync_struct rsync_case(const sandbox_class& sb, const std::string& tag, const authored_case_struct& a)
{
	std::string rs = sb.path(tag + "/rsync");
	sh("mkdir -p " + shell_quote(rs) + " && cp -a " + shell_quote(a.r1) + "/. " + shell_quote(rs));
	rsync_struct rsync = run_rsync(a.r2, rs);
	fs::remove_all(rs);
	return rsync;
}

static void print_apply(const apply_struct& apply)
{
	printf("  applying the patches alone: %.0f MB/s of output, RssAnon %ld kB before, peak %ld kB%s\n", apply.mb_per_s, apply.before_anon_kb,
	       apply.peak_anon_kb, apply.failures ? " (FAILURES)" : "");
}

static void one_case(const sandbox_class& sb, const char* title, const std::string& tag, const std::function<void(const std::string&, const std::string&)>& make,
                     double link_mb)
{
	authored_case_struct a = author_case(sb, tag, make);
	const std::string &r1 = a.r1, &r2 = a.r2, &disc = a.disc;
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
	rsync_struct rsync = rsync_case(sb, tag, a);
	apply_struct apply = apply_all(disc, r1, sb.path(tag + "/apply"));
	printf("\n%s (authored in %.1f s: %.2f MB of archives, %.3f MB of patches)\n", title, a.seconds, a.archives / 1e6, a.patches / 1e6);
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
	print_apply(apply);
	fs::remove_all(sb.path(tag));
}

// A file of `mib` MiB, text-like, changed by 40 scattered edits and an insertion of 2 KB: the sizes of patch,
// archive and rsync's transfer, and the patch applied alone. The updater's runs are left out: each would
// put another copy of the file on the disk.
static void huge_case(const sandbox_class& sb, long mib)
{
	authored_case_struct a = author_case(sb, "huge", [&](const std::string& r1, const std::string& r2) {
		write_text_file(r1 + "/scenery.dat", uint64_t(mib) << 20, 6);
		changed_copy(r1 + "/scenery.dat", r2 + "/scenery.dat", 40, true, 11);
	});
	rsync_struct rsync = rsync_case(sb, "huge", a);
	apply_struct apply = apply_all(a.disc, a.r1, sb.path("huge/apply"));
	printf("\nHuge file, %ld MiB (authored in %.1f s: %.2f MB of archive, %.3f MB of patch)\n", mib, a.seconds, a.archives / 1e6, a.patches / 1e6);
	printf("  rsync --no-whole-file:  %9.3f MB sent,       %6.2f s (local, unshaped)\n", rsync.sent / 1e6, rsync.seconds);
	printf("  bytes: patch / rsync %.2f, archive / patch %.1f\n", double(a.patches) / double(rsync.sent), double(a.archives) / double(a.patches));
	print_apply(apply);
	fs::remove_all(sb.path("huge"));
}

int main(int argc, char** argv)
{
	int files = argc > 1 ? atoi(argv[1]) : 40;
	long large_mb = argc > 2 ? atol(argv[2]) : 1000;
	double link_mb = argc > 3 ? atof(argv[3]) : 125;
	long huge_mib = argc > 4 ? atol(argv[4]) : 0;
	sandbox_class sb;
	one_case(sb, "Sample update", "sample", [&](const std::string& r1, const std::string& r2) {
		for (int i = 0; i < files; ++i) {
			std::string file = "/Aircraft/part " + std::to_string(i) + ".obj";
			fs::create_directories(r1 + "/Aircraft");
			fs::create_directories(r2 + "/Aircraft");
			write_sample_file(r1 + file, uint32_t(i + 1));
			if (i < files * 4 / 5) changed_copy(r1 + file, r2 + file, 10, i % 4 == 0, uint32_t(i + 100));
			else fs::copy_file(r1 + file, r2 + file);
		}
	}, link_mb);
	if (large_mb > 0)
		one_case(sb, "Large file", "large", [&](const std::string& r1, const std::string& r2) {
			write_text_file(r1 + "/scenery.dat", uint64_t(large_mb) * 1000000, 5);
			changed_copy(r1 + "/scenery.dat", r2 + "/scenery.dat", 40, false, 9);
		}, link_mb);
	if (huge_mib > 0) huge_case(sb, huge_mib);
	return 0;
}
