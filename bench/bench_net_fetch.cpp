// Throughput of downloads: 500 archives of text-like files of 1 MB from a local nginx, four at a time, against curl
// fetching the same URLs with --parallel --parallel-max 4, over plain HTTP and over HTTPS. Two ways: the download slots on their own
// (slots 2 to 5, one net_check per busy slot per frame), and the install engine (grab_files with four
// streams downloading, while the worker pool unpacks and removes each archive). Unpacking the archives
// alone, on one thread, is timed for scale. Then the engine and curl again, each request held by nginx
// to a quarter of a link's rate, so that the network and not the processors sets the pace.
// The files are text-like (their archives a sixth of them), or with `random` incompressible (stored).
// Usage: bench_net_fetch [files] [rounds] [link MB/s] [text|random]
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_io.h"
#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/net_directory.h"
#include "installer/core/install_state.h"
#include "io/zip.h"
#include "mkdisc.h"
#include "net/http.h"
#include "net/tls.h"
#include "runtime/worker_pool.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"
#include "support/nginx_fixture.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

static const size_t file_size = 1000000;
static const int streams = 4;
static const std::string name = "Velmora 9.00";
static const std::string prefix = "/disc/" + name + "/"; // the mirror's path prefix
static const std::string link_root = "/link"; // the same web root, each request held to the link's share

static double seconds_since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static std::string file_name(int i)
{
	char text[32];
	snprintf(text, sizeof text, "f%03d.bin", i);
	return text;
}

// A file's archive as a request path below the server's root.
static std::string archive_url(int i)
{
	std::string url;
	for (char c : prefix + name + "/" + file_name(i) + ".zip") url += c == ' ' ? std::string("%20") : std::string(1, c);
	return url;
}

// Every file arrived whole: as large as the same name in `like` (the mirror's archives), or as
// file_size when that is empty.
static bool all_arrived(const std::string& folder, int files, const std::string& suffix, const std::string& like = "")
{
	for (int i = 0; i < files; ++i) {
		struct stat st, want{};
		want.st_size = off_t(file_size);
		if (!like.empty() && stat((like + file_name(i) + suffix).c_str(), &want) != 0) return false;
		if (stat((folder + file_name(i) + suffix).c_str(), &st) != 0 || st.st_size != want.st_size) return false;
	}
	return true;
}

// Where the mirror holds the archives.
static std::string mirror_archives(const nginx_fixture& web) { return web.web_root + "disc/" + name + "/" + name + "/"; }

// The release of `files` files authored into a disc in the web root, published as the mirror's prefix.
static void make_mirror(const sandbox_class& sb, const nginx_fixture& web, int files, bool text)
{
	fs::create_directories(sb.path("release"));
	for (int i = 0; i < files; ++i) { // each its own
		if (text) write_text_file(sb.path("release/" + file_name(i)), file_size, unsigned(i));
		else sb.write("release/" + file_name(i), test_bytes(file_size, unsigned(i)));
	}
	mkdisc_options_struct options;
	mkdisc_result_struct result;
	std::string error;
	std::string disc = web.web_root + "disc";
	// Signed with the build's key, as a mirror's disc is: the list of SHA-256 signatures comes with it.
	if (mkdisc_parse_args({"--name", name, "--sign", VELMORA_BUILD_KEY, "--release", "900=" + sb.path("release"), disc}, options,
	                      error) ||
	    mkdisc_author(options, result, error)) {
		fprintf(stderr, "authoring failed: %s\n", error.c_str());
		exit(1);
	}
	fs::remove_all(sb.path("release"));
	fs::copy_file(disc + "/dvd_version.txt", disc + "/" + name + "/dvd_version.txt");
}

// Runs the slots flat out, one net_check per busy slot per frame, until every archive is in; between
// frames it waits for the network as the engine does.
static double fetch_with_slots(const std::string& server, const std::string& out, int files, int& failures)
{
	int file_of[streams];
	int next_file = 0, done = 0;
	for (int& f : file_of) f = next_file < files ? next_file++ : -1;
	auto start = std::chrono::steady_clock::now();
	while (done < files) {
		frame_clock.real_time = static_cast<float>(seconds_since(start));
		for (int k = 0; k < streams; ++k) {
			if (file_of[k] < 0) continue;
			std::string zip = file_name(file_of[k]) + ".zip";
			download_result r = http.net_check(first_stream_slot + k, server, prefix + name + "/" + zip, out + zip);
			if (r == transfer_failed) ++failures; // the same file again on the next frame
			if (r != transfer_complete) continue;
			++done;
			file_of[k] = next_file < files ? next_file++ : -1;
		}
		http.wait_for_network(1); // as the engine does, rather than spin beside the server
	}
	return seconds_since(start);
}

// The installer's state as start-up leaves it in the network build, with the mirror in the list
// and the directory file fetched from it.
static void prepare_installer(const sandbox_class& sb, const nginx_fixture& web)
{
	cmdline.init_win("--fps_test"); // alerts are logged, not shown
	diag_log.open(sb.path("Log.txt"));
	THREAD_init();
	THREAD_make_workers(); // the pool unpacks the downloads
	install_state.temp_path = sb.path("temp/");
	fs::create_directories(install_state.temp_path);
	install_state.download_os = 2;
	install_state.stream_count = streams;
	install_state.num_servers = 1;
	install_state.server_name[0] = web.server();
	install_state.server_path[0] = prefix;
	while (install_state.stage() == directory_stage::searching) net_directory_step();
}

// Processor time of this process, its threads included (RUSAGE_SELF), or of the programs it started
// and waited for (RUSAGE_CHILDREN).
static double cpu_seconds(int who)
{
	rusage ru{};
	getrusage(who, &ru);
	return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Processor time of the server so far.
static double nginx_cpu_seconds(const nginx_fixture& web)
{
	int pid = 0;
	std::ifstream(web.dir + "nginx.pid") >> pid;
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	std::istringstream fields(text.substr(text.rfind(')') + 2)); // the name may hold blanks
	std::string field;
	double ticks = 0;
	for (int i = 3; i <= 15 && fields >> field; ++i)
		if (i >= 14) ticks += std::stod(field); // utime and stime
	return ticks / double(sysconf(_SC_CLK_TCK));
}

// Processor time of the last install_with_engine, and of the last curl; each with the server's.
static double engine_cpu = 0, engine_server_cpu = 0, curl_cpu = 0, curl_server_cpu = 0;

// Installs every file with the engine, called flat out, into a new destination.
static double install_with_engine(const nginx_fixture& web, const std::string& dest)
{
	install_state.dest_dir_path = dest;
	frame_clock.real_time = 0;
	if (read_directory(install_state.temp_path + "directory.txt", "Scanning...") != directory_stage::compared) {
		fprintf(stderr, "the directory file could not be read\n");
		exit(1);
	}
	reset_schedule();
	make_dirs();
	choose_files();
	auto start = std::chrono::steady_clock::now();
	double cpu0 = cpu_seconds(RUSAGE_SELF), server0 = nginx_cpu_seconds(web);
	while (grab_files() == 0) frame_clock.real_time = static_cast<float>(seconds_since(start));
	engine_cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
	engine_server_cpu = nginx_cpu_seconds(web) - server0;
	return seconds_since(start);
}

// Unpacks the archives that curl fetched, as the engine does after each download.
static double unpack_alone(const std::string& archives, const std::string& out, int files)
{
	fs::create_directories(out);
	auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < files; ++i) zip_to_file(archives + file_name(i) + ".zip", out);
	return seconds_since(start);
}

// Each phase starts with the writes of the last one on the disk, so that none pays for another's.
// Returns the seconds it took.
static double settle_disk()
{
	auto start = std::chrono::steady_clock::now();
	sync();
	return seconds_since(start);
}

// `base` is "http://host:port" or "https://host:port"; HTTPS trusts the test authority of the server.
static double fetch_with_curl(const nginx_fixture& web, const std::string& base, const std::string& out,
                              const std::string& config, int files)
{
	std::ofstream cfg(config);
	for (int i = 0; i < files; ++i)
		cfg << "url = \"" << base << archive_url(i) << "\"\noutput = \"" << out << file_name(i) << ".zip\"\n";
	cfg.close();
	double cpu0 = cpu_seconds(RUSAGE_CHILDREN), server0 = nginx_cpu_seconds(web);
	auto start = std::chrono::steady_clock::now();
	int rc = run_shell("curl -s --no-progress-meter --fail --cacert " + shell_quote(web.ca_file) + " --parallel --parallel-max " +
	                   std::to_string(streams) + " -K " + shell_quote(config) + " 2>/dev/null");
	double took = seconds_since(start);
	curl_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu0;
	curl_server_cpu = nginx_cpu_seconds(web) - server0;
	if (rc != 0) fprintf(stderr, "curl ended with %d\n", rc);
	return took;
}

// The same over HTTPS from the same server: the slots and the engine against curl.
static void secure_round(const sandbox_class& sb, const nginx_fixture& web, int files)
{
	double mb = files * file_size / 1e6;
	std::string slots_out = sb.path("slots/"), curl_out = sb.path("curl/"), dest = sb.path("dest/" + name + "/");
	for (const std::string& out : {slots_out, curl_out, sb.path("dest/")}) fs::create_directories(out);
	int slot_failures = 0;
	settle_disk();
	double slots = fetch_with_slots(web.tls_server(), slots_out, files, slot_failures);
	bool slots_whole = all_arrived(slots_out, files, ".zip", mirror_archives(web));
	fs::remove_all(slots_out);
	settle_disk();
	install_state.server_name[0] = web.tls_server();
	double engine = install_with_engine(web, dest);
	install_state.server_name[0] = web.server();
	bool installed = all_arrived(dest, files, "") && !install_state.got_failed_install;
	fs::remove_all(sb.path("dest/"));
	settle_disk();
	double curl = fetch_with_curl(web, web.tls_server(), curl_out, sb.path("curl.cfg"), files);
	bool curl_whole = all_arrived(curl_out, files, ".zip", mirror_archives(web));
	fs::remove_all(curl_out);
	printf("  HTTPS  curl %7.3f s %7.1f MB/s%s\n", curl, mb / curl, curl_whole ? "" : " (FILES MISSING)");
	printf("         slots  %7.3f s %7.1f MB/s (%d failures%s)  slots/curl %.2f\n", slots, mb / slots, slot_failures,
	       slots_whole ? "" : ", FILES MISSING", curl / slots);
	printf("         engine %7.3f s %7.1f MB/s (unpacked, checked, removed and on the disk%s)  engine/curl %.2f\n", engine,
	       mb / engine, installed ? "" : ", FILES MISSING", curl / engine);
}

// The engine and curl over a link of `link_mb` MB/s shared by their four requests: nginx holds each to
// a quarter of it. Each is timed up to its files on the disk.
static void link_round(const sandbox_class& sb, const nginx_fixture& web, int files, double link_mb, bool secure)
{
	double mb = files * file_size / 1e6;
	std::string curl_out = sb.path("curl/"), dest = sb.path("dest/" + name + "/");
	for (const std::string& out : {curl_out, sb.path("dest/")}) fs::create_directories(out);
	settle_disk();
	install_state.server_name[0] = secure ? web.tls_server() : web.server();
	install_state.server_path[0] = link_root + prefix;
	double engine = install_with_engine(web, dest);
	install_state.server_name[0] = web.server();
	install_state.server_path[0] = prefix;
	bool installed = all_arrived(dest, files, "") && !install_state.got_failed_install;
	fs::remove_all(sb.path("dest/"));
	settle_disk();
	std::string base = secure ? web.tls_server() : "http://" + web.server();
	double curl = fetch_with_curl(web, base + link_root, curl_out, sb.path("curl.cfg"), files);
	bool curl_whole = all_arrived(curl_out, files, ".zip", mirror_archives(web));
	double curl_durable = curl + settle_disk();
	fs::remove_all(curl_out);
	printf("  link of %.0f MB/s, %s: curl %7.3f s%s, then sync %7.3f s; engine %7.3f s %6.1f MB/s%s  engine/curl %.2f, "
	       "engine/(curl then sync) %.2f\n",
	       link_mb, secure ? "HTTPS" : "HTTP ", curl, curl_whole ? "" : " (FILES MISSING)", curl_durable, engine, mb / engine,
	       installed ? "" : " (FILES MISSING)", curl / engine, curl_durable / engine);
}

int main(int argc, char** argv)
{
	int files = argc > 1 ? atoi(argv[1]) : 500;
	int rounds = argc > 2 ? atoi(argv[2]) : 1;
	double link_mb = argc > 3 ? atof(argv[3]) : 125; // a gigabit line
	const bool text = argc <= 4 || std::string(argv[4]) != "random";
	sandbox_class sb;
	std::string share = std::to_string(static_cast<long>(link_mb * 1e6 / streams));
	nginx_fixture web(false, true, "location " + link_root + "/ { limit_rate " + share + "; sendfile_max_chunk 64k; }");
	make_mirror(sb, web, files, text);
	fs::create_directory_symlink(".", web.web_root + link_root.substr(1)); // the link's paths name the same files
	tls_ca_file = web.ca_file;
	prepare_installer(sb, web);
	double mb = files * file_size / 1e6;
	printf("%d archives of %s files of %zu bytes from nginx on loopback, %d at a time\n", files, text ? "text-like" : "incompressible",
	       file_size, streams);
	for (int round = 1; round <= rounds; ++round) {
		std::string slots_out = sb.path("slots/"), curl_out = sb.path("curl/"), dest = sb.path("dest/" + name + "/");
		for (const std::string& out : {slots_out, curl_out, sb.path("dest/")}) {
			fs::remove_all(out);
			fs::create_directories(out);
		}
		int slot_failures = 0;
		settle_disk();
		double slots = fetch_with_slots(web.server(), slots_out, files, slot_failures);
		fs::remove_all(slots_out);
		settle_disk();
		double engine = install_with_engine(web, dest);
		bool installed = all_arrived(dest, files, "") && !install_state.got_failed_install;
		fs::remove_all(sb.path("dest/"));
		settle_disk();
		double curl = fetch_with_curl(web, "http://" + web.server(), curl_out, sb.path("curl.cfg"), files);
		bool curl_whole = all_arrived(curl_out, files, ".zip", mirror_archives(web));
		// The engine ends with its files on the disk; curl, like the engine, is timed to that point too.
		double curl_durable = curl + settle_disk();
		double unpack = unpack_alone(curl_out, sb.path("unpacked/"), files);
		fs::remove_all(curl_out);
		fs::remove_all(sb.path("unpacked/"));
		printf("round %d  curl %7.3f s %7.1f MB/s%s\n", round, curl, mb / curl, curl_whole ? "" : " (FILES MISSING)");
		printf("         slots  %7.3f s %7.1f MB/s (%d failures)  slots/curl %.2f\n", slots, mb / slots, slot_failures,
		       curl / slots);
		printf("         engine %7.3f s %7.1f MB/s (unpacked, checked, removed and on the disk%s)  engine/curl %.2f\n", engine,
		       mb / engine, installed ? "" : ", FILES MISSING", curl / engine);
		printf("         curl then sync %7.3f s  engine/(curl then sync) %.2f\n", curl_durable, curl_durable / engine);
		printf("         processor time (of %d processors): the engine %.3f s and nginx %.3f s; curl %.3f s and nginx %.3f s\n",
		       int(sysconf(_SC_NPROCESSORS_ONLN)), engine_cpu, engine_server_cpu, curl_cpu, curl_server_cpu);
		printf("         unpacking the same archives alone, on one thread, %7.3f s\n", unpack);
		secure_round(sb, web, files);
		for (bool secure : {false, true}) link_round(sb, web, files, link_mb, secure);
	}
	return 0;
}
