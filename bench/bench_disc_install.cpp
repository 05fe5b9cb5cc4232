// The real installer, unattended, installing a disc of per-file zip archives with every check on (one
// entry, its name, its size, its SHA-256 from the list beside the directory file taken on the way) and
// its files made durable at the end, against unzip of one archive holding the same files, with and
// without a sync after it (what durability costs by itself is measured by bench_io_durable), and against
// itself on the same disc without the list, which checks the MD5 instead. Usage: bench_disc_install
// [files] [megabytes a file]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_io.h"
#include "support/program.h"
#include "support/sandbox.h"

int main(int argc, char** argv)
{
	const int files = argc > 1 ? atoi(argv[1]) : 160;
	const uint64_t file_size = uint64_t(argc > 2 ? atof(argv[2]) : 2) * (1 << 20);
	sandbox_class box; // the installer's log, preferences and temporaries stay inside it
	std::string src = box.path("src"), dest = box.path("dest/"), out = box.path("out");
	sh("mkdir " + src);
	for (int i = 0; i < files; ++i) write_text_file(src + "/f" + std::to_string(i) + ".txt", file_size, i);
	sh("cd " + src + " && zip -q ../all.zip *");
	sh(signing_mkdisc() + " --name 'Velmora 9.00' --release 900=" + src + " " +
	   box.path("disc") + " >/dev/null");
	double mb = files * (double)file_size / 1e6;
	printf("data: %d files, %.0f MB of text-like bytes, %d processors\n\n", files, mb, int(sysconf(_SC_NPROCESSORS_ONLN)));

	const std::string installer = shell_quote(program_path("velmora-installer")) + " --unattended --accept_eula --media=" +
	                              box.path("disc") + " " + dest + " >/dev/null 2>&1";
	const std::string unzip = "unzip -q -o " + box.path("all.zip") + " -d " + out;
	sh("cp -r " + box.path("disc") + " " + box.path("md5_disc") + " && rm " + shell_quote(box.path("md5_disc/Velmora 9.00/directory.sha256")));
	const std::string md5_installer = shell_quote(program_path("velmora-installer")) + " --unattended --accept_eula --allow-unsigned --media=" +
	                                  box.path("md5_disc") + " " + dest + " >/dev/null 2>&1";
	auto fresh = [&] { sh("rm -rf " + dest + " " + out + " && sync"); };
	struct {
		const char* theirs;
		std::string tool;
	} phases[] = {{"unzip, one archive", unzip}, {"unzip + sync", unzip + " && sync"}, {"installer, MD5 (no list)", md5_installer}};
	for (auto& p : phases) {
		timing_struct ours, theirs;
		time_both(3, ours, [&] { sh(installer); }, theirs, [&] { sh(p.tool); }, fresh);
		report("installer (checked, durable)", ours, p.theirs, theirs, mb);
	}
	fresh();
}
