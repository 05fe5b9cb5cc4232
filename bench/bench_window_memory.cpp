// The installer's memory at rest with frames that follow each other at once (_use_max_cpu 1) beside the
// same program waiting for input, on the offscreen surface (Mesa llvmpipe without a display).
// Usage: bench_window_memory [seconds]
//
// A small disc is authored and both programs are started on it at the same time, each with its own
// destination; their resident memory is read every second for `seconds` (60) at the ready screen.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/program.h"
#include "support/sandbox.h"

namespace {

struct run_struct {
	const char* name;
	std::string pref;
	pid_t pid = 0;
	long first_kb = 0;
};

} // namespace

int main(int argc, char** argv)
{
	int seconds = argc > 1 ? atoi(argv[1]) : 60;
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	setenv("SDL_VIDEODRIVER", "offscreen", 1);
	sandbox_class box;
	for (int i = 0; i < 20; ++i) box.write("release/Resources/file" + std::to_string(i) + ".txt", std::string(1000 + i, 'x'));
	std::string mkdisc = signing_mkdisc() + " --name 'Velmora 9.00' --release 900=" +
	                     shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null";
	if (run_shell(mkdisc) != 0) return 1;
	run_struct runs[] = {{"_use_max_cpu 1", "--pref:_use_max_cpu=1"}, {"_use_max_cpu 0", "--pref:_use_max_cpu=0"}};
	for (run_struct& r : runs) {
		std::string dest = box.path(std::string("dest ") + r.pref.back() + "/");
		r.pid = start_program(program_path("velmora-installer"), {"--fps_test", r.pref, "--media=" + box.path("disc"), dest},
		                      box.path(std::string("out ") + r.pref.back() + ".txt"));
	}
	printf("resident memory at rest, llvmpipe offscreen, %d s (kB)\n%6s %16s %16s\n", seconds, "s", runs[0].name, runs[1].name);
	for (int s = 1; s <= seconds; ++s) {
		std::this_thread::sleep_for(std::chrono::seconds(1));
		for (run_struct& r : runs)
			if (!r.first_kb) r.first_kb = resident_kb(r.pid);
		if (s % 10 == 0 || s == 1) printf("%6d %16ld %16ld\n", s, resident_kb(runs[0].pid), resident_kb(runs[1].pid));
		fflush(stdout);
	}
	for (run_struct& r : runs) {
		printf("%s: peak %ld kB, %+ld kB from the first second to the last\n", r.name, peak_resident_kb(r.pid),
		       resident_kb(r.pid) - r.first_kb);
		kill(r.pid, SIGTERM);
		wait_program(r.pid, 30);
	}
	return 0;
}
