// Examining a destination of 20,000 warm files of about 2 GB in all against their directory file,
// next to md5sum over the same files: the first examination, which reads every file, and the next one,
// which takes the signatures of unchanged files from the signature memory. Then the same with the list
// of SHA-256 signatures beside the directory file, which has the examination read every file by its
// SHA-256, next to sha256sum. Also the memory's size and load time. Usage: bench_core_examine [files]
// [average kilobytes]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "installer/core/choose.h"
#include "installer/core/directory.h"
#include "installer/core/directory_sums.h"
#include "installer/core/signature_memory.h"
#include "installer/core/install_state.h"
#include "io/md5.h"

namespace fs = std::filesystem;

static double cpu_seconds()
{
	rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

static double seconds_since(std::chrono::steady_clock::time_point t0)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main(int argc, char** argv)
{
	const int count = argc > 1 ? atoi(argv[1]) : 20000;
	const int avg_kb = argc > 2 ? atoi(argv[2]) : 100;
	std::string root = (fs::temp_directory_path() / "bench-examine-XXXXXX").string();
	if (!mkdtemp(root.data())) return 1;
	root += "/";
	install_state.dest_dir_path = root + "Velmora 9/";
	setenv("XDG_CACHE_HOME", (root + "cache").c_str(), 1);
	install_state.download_os = 2;

	// Files of 0.2 to 1.8 times the average size, in folders of 200, and the directory file listing
	// them with a wrong signature every 7th file (as after an update).
	std::mt19937 rng(1);
	std::vector<char> noise(size_t(avg_kb) * 2000 + 4096);
	for (char& c : noise) c = char(rng());
	std::uniform_int_distribution<int> size_of(avg_kb * 200, avg_kb * 1800);
	std::string text = "I\n900 version\nINSTALLER\n\n", sums = "I\n900 version\nSHA256\n\n";
	std::vector<std::string> paths;
	uint64_t bytes = 0;
	for (int i = 0; i < count; ++i) {
		if (i % 200 == 0) {
			fs::create_directories(install_state.dest_dir_path + "Scenery/" + std::to_string(i / 200));
			text += "DIR Velmora 9/Scenery/" + std::to_string(i / 200) + "/\n";
			sums += "DIR Velmora 9/Scenery/" + std::to_string(i / 200) + "/\n";
		}
		std::string name = "file " + std::to_string(i) + ".dat";
		std::string path = install_state.dest_dir_path + "Scenery/" + std::to_string(i / 200) + "/" + name;
		int size = size_of(rng);
		std::ofstream(path, std::ios::binary).write(noise.data() + i % 4096, size);
		bytes += size;
		std::string sig = "00000000000000000000000000000000", sha256;
		if (i % 7) calc_file_md5(path, sig);
		if (i % 7 && calc_file_digest(path, digest_kind::sha256, sha256) == 0)
			sums += "FILE " + std::to_string(size) + " " + sig + " " + sha256 + " " + name + "\n";
		text += "FILE 0 0 900 " + std::to_string(size / 1000) + " " + std::to_string(size / 1000) + " " + sig + " " + name + "\n";
		paths.push_back(path);
	}
	std::string list = root + "list";
	{
		std::ofstream out(list, std::ios::binary);
		for (const std::string& p : paths) out << p << '\0';
	}
	std::ofstream(root + "directory.txt", std::ios::binary) << text;
	printf("%d files, %.2f GB, %u processors\n", count, bytes / 1e9, std::thread::hardware_concurrency());

	std::string md5sum = "xargs -0 md5sum < '" + list + "' > /dev/null";
	std::string sha256sum = "xargs -0 sha256sum < '" + list + "' > /dev/null";
	if (system(md5sum.c_str()) != 0) return 1; // warms the cache
	// A memory written within 2 seconds of a file's last change does not vouch for it.
	std::this_thread::sleep_for(std::chrono::milliseconds(2100));
	const std::string memory = sig_memory_path(install_state.dest_dir_path);
	struct kind_struct {
		const char* name;
		const std::string& tool;
		digest_kind kind;
		double best_tool = 1e9, best_first = 1e9, best_again = 1e9, best_serial = 1e9, first_cpu = 0;
		int remembered = 0, wrong = 0;
	} kinds[] = {{"MD5", md5sum, digest_kind::md5}, {"SHA-256", sha256sum, digest_kind::sha256}};
	for (kind_struct& k : kinds) {
		if (k.kind == digest_kind::sha256 && !directory_sums.parse(sums).empty()) return 1;
		for (int run = 0; run < 3; ++run) {
			auto t0 = std::chrono::steady_clock::now();
			if (system(k.tool.c_str()) != 0) return 1;
			k.best_tool = std::min(k.best_tool, seconds_since(t0));

			fs::remove(memory);
			t0 = std::chrono::steady_clock::now();
			double cpu0 = cpu_seconds();
			read_directory(root + "directory.txt", "Scanning");
			if (seconds_since(t0) < k.best_first) {
				k.best_first = seconds_since(t0);
				k.first_cpu = cpu_seconds() - cpu0;
			}

			t0 = std::chrono::steady_clock::now();
			read_directory(root + "directory.txt", "Scanning");
			k.best_again = std::min(k.best_again, seconds_since(t0));
			k.remembered = install_state.signatures_remembered;

			t0 = std::chrono::steady_clock::now();
			for (const std::string& p : paths) {
				std::string sig = "NONE";
				calc_file_digest(p, k.kind, sig);
			}
			k.best_serial = std::min(k.best_serial, seconds_since(t0));
		}
		for (const file_history_struct& h : sim_info.files) k.wrong += !h.versions.back().on_disk;
	}
	directory_sums.clear();
	// The memory last written is the SHA-256 examination's: files that match no listed version are not in it.
	double best_load = 1e9;
	size_t records = 0;
	for (int run = 0; run < 3; ++run) {
		auto t0 = std::chrono::steady_clock::now();
		sig_memory.load(install_state.dest_dir_path, digest_kind::sha256);
		best_load = std::min(best_load, seconds_since(t0));
		records = sig_memory.loaded_count();
		sig_memory.forget_loaded();
	}
	for (const kind_struct& k : kinds) {
		printf("%s: files found outdated: %d (expected %d); signatures from the memory: %d of %d\n", k.name, k.wrong, (count + 6) / 7,
		       k.remembered, count);
		printf("  %-9s                  %7.3f s  %7.1f MB/s\n", k.kind == digest_kind::md5 ? "md5sum:" : "sha256sum:", k.best_tool,
		       bytes / 1e6 / k.best_tool);
		printf("  calc_file_digest one by one: %7.3f s  %7.1f MB/s\n", k.best_serial, bytes / 1e6 / k.best_serial);
		printf("  first examination:           %7.3f s  %7.1f MB/s  = %.2f x md5sum (target 1.5), %.2f processors busy\n",
		       k.best_first, bytes / 1e6 / k.best_first, kinds[0].best_tool / k.best_first, k.first_cpu / k.best_first);
		printf("  examination again:           %7.3f s             = %.1f x md5sum (target 50)\n", k.best_again,
		       kinds[0].best_tool / k.best_again);
	}
	printf("signature memory:            %7.1f MB, %zu records, loaded in %.3f s\n", fs::file_size(memory) / 1e6, records, best_load);
	fs::remove_all(root);
	return 0;
}
