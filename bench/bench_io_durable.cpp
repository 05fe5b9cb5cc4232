// Installing per-file zip archives with every check on (one entry, its name, its size, its MD5 taken on
// the way) against unzip of one archive holding the same files; then what making the files durable
// costs: an fsync of every file before it counts as installed, or one syncfs of the file system at the
// end, each against unzip followed by sync.
#include <fcntl.h>

#include <vector>

#include "bench_io.h"
#include "io/md5.h"
#include "io/zip.h"
#include "platform/sys_files.h"

struct archive_struct {
	std::string path;
	one_file_struct expect;
};

enum { durable_none, durable_each_file, durable_at_end };

static int install_all(const std::vector<archive_struct>& archives, const std::string& out, int durable)
{
	int failures = 0;
	for (const archive_struct& a : archives) {
		failures += zip_to_one_file(a.path, out, a.expect) != 0;
		if (durable != durable_each_file) continue;
		int fd = open((out + a.expect.name).c_str(), O_RDONLY | O_CLOEXEC);
		failures += fd < 0 || fsync(fd) != 0;
		if (fd >= 0) close(fd);
	}
	if (durable == durable_at_end) failures += sys_sync_filesystem(out) != 0;
	return failures;
}

int main()
{
	const int files = 160;
	const uint64_t file_size = 2 << 20;
	bench_dir_class dir;
	std::string src = dir.root + "src", out = dir.root + "out";
	sh("mkdir " + src + " " + dir.root + "zips");
	std::vector<archive_struct> archives;
	for (int i = 0; i < files; ++i) {
		std::string name = "f" + std::to_string(i) + ".txt";
		write_text_file(src + "/" + name, file_size, i);
		std::string sig;
		calc_file_md5(src + "/" + name, sig);
		archives.push_back({dir.root + "zips/" + name + ".zip", {name, sig, file_size}});
	}
	sh("cd " + src + " && for f in *; do zip -q ../zips/$f.zip $f; done && zip -q ../all.zip *");
	double mb = files * (double)file_size / 1e6;
	printf("data: %d files, %.0f MB of text-like bytes\n\n", files, mb);

	const std::string unzip = "unzip -q -o " + dir.root + "all.zip -d " + out;
	struct {
		const char* ours;
		int durable;
		const char* theirs;
		std::string tool;
	} phases[] = {
		{"checked, not synced", durable_none, "unzip, one archive", unzip},
		{"checked, fsync per file", durable_each_file, "unzip + sync", unzip + " && sync"},
		{"checked, one syncfs", durable_at_end, "unzip + sync", unzip + " && sync"},
	};
	for (auto& p : phases) {
		int failures = 0;
		timing_struct ours, theirs;
		time_both(
			3, ours, [&] { failures += install_all(archives, out + "/", p.durable); }, theirs, [&] { sh(p.tool); },
			[&] { sh("rm -rf " + out + " && mkdir " + out + " && sync"); });
		if (failures) printf("%s: %d FAILURES\n", p.ours, failures);
		report(p.ours, ours, p.theirs, theirs, mb);
	}
}
