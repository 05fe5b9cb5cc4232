// The installer's window at rest and while examining, on the offscreen surface (Mesa llvmpipe without a
// display). Usage: bench_window_idle [files] [seconds] [WxH, the window's size in pixels]
//
// A distribution of `files` (264) files is authored as a disc and installed, then the real program is
// started on it. At the ready screen it measures, side by side in one run:
// - examining the destination (read_directory) with the window drawing its progress, against the same
//   examination as an unattended run does it, with nothing drawn (best of three each);
// - the processor time over `seconds` (20) at the ready screen paced as an animated screen (a frame
//   every 16 ms when no input comes, the pace the loop had before it waited for input), at the ready
//   screen as it is, and minimised; each measured from a second into it.
#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/core/directory.h"
#include "installer/core/engine.h"
#include "installer/core/progress.h"
#include "installer/program.h"
#include "installer/screens.h"
#include "installer/core/signature_memory.h"
#include "installer/core/install_state.h"
#include "shell/startup.h"
#include "shell/main_loop.h"
#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

double cpu_seconds()
{
	rusage ru;
	getrusage(RUSAGE_SELF, &ru);
	return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double now_seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct run_struct {
	double seconds = 1e9;
	int drawn = 0;
};

// One examination of the destination, drawn in the window or not.
run_struct examine_once(bool in_window)
{
	int saved = window_state.ogl_inited;
	window_state.ogl_inited = in_window;
	dir_progress[1] = dir_progress_struct();
	double t0 = now_seconds();
	read_directory(screen_state.dir_path, "Scanning directory text file to see if you already have Velmora installed...");
	run_struct r{now_seconds() - t0, dir_progress[1].drawn};
	window_state.ogl_inited = saved;
	return r;
}

// Reading every file, then with the signatures of the unchanged files from the signature memory.
void compare_examinations()
{
	for (int full : {1, 0}) {
		full_examination = full;
		run_struct window, unattended;
		for (int i = 0; i < 3; ++i) {
			run_struct w = examine_once(true), u = examine_once(false);
			if (w.seconds < window.seconds) window = w;
			if (u.seconds < unattended.seconds) unattended = u;
		}
		printf("%s\n", full ? "reading every file:" : "with the signature memory:");
		printf("examining %zu files in the window: %6.3f s, %d progress frames drawn\n", sim_info.files.size(),
		       window.seconds, window.drawn);
		printf("examining %zu files unattended:    %6.3f s\n", sim_info.files.size(), unattended.seconds);
		printf("window / unattended: %.2f\n", window.seconds / unattended.seconds);
	}
}

void minimise()
{
	SDL_Event e{};
	e.type = SDL_WINDOWEVENT;
	e.window.event = SDL_WINDOWEVENT_MINIMIZED;
	SDL_PushEvent(&e);
}

const char* const phase_names[] = {"ready screen, a frame every 16 ms", "ready screen", "minimised"};
int phase = -1;
double phase_start = 0, phase_cpu = 0, phase_seconds = 20;
long phase_frames = 0;
bool settled = false; // the frames of the phase before, still being drawn, have gone by

// Called once a frame: examines at the first ready frame, then walks through the idle phases. Each phase
// is measured from its first frame a second after it began.
void bench_frame()
{
	if (install_state.stage() != directory_stage::compared) return;
	if (phase == -1) {
		compare_examinations();
		phase = 0;
		phase_start = now_seconds();
		return;
	}
	if (phase == 0) shell_want_frame_within(0.016f);
	if (!settled) {
		if (now_seconds() - phase_start < 1) return;
		settled = true;
		phase_start = now_seconds();
		phase_cpu = cpu_seconds();
		phase_frames = 0;
		return;
	}
	++phase_frames;
	double elapsed = now_seconds() - phase_start;
	if (elapsed < phase_seconds) return;
	printf("%-36s %5.1f %% of a core, %5.1f frames a second\n", phase_names[phase],
	       100 * (cpu_seconds() - phase_cpu) / elapsed, phase_frames / elapsed);
	fflush(stdout);
	if (++phase == 3) {
		window_state.app_done = 1;
		return;
	}
	if (phase == 2) minimise();
	phase_start = now_seconds();
	settled = false;
}

// The demo's shape: aircraft parts, manuals, plugin data and scenery of a few kilobytes to 100 kB.
void write_release(const std::string& root, int files)
{
	static const char* const folders[] = {"Aircraft/Trainer", "Instructions", "Resources/plugins", "Global Scenery/+40-120"};
	for (int i = 0; i < files; ++i) {
		std::string folder = root + folders[i % 4] + " " + std::to_string(i / 200) + "/";
		fs::create_directories(folder);
		FILE* f = fopen((folder + "file" + std::to_string(i) + ".dat").c_str(), "wb");
		for (int line = 0; line < 50 + (i * 37) % 2000; ++line) fprintf(f, "file %d, line %d\n", i, line);
		fclose(f);
	}
}

} // namespace

int main(int argc, char** argv)
{
	int files = argc > 1 ? atoi(argv[1]) : 264;
	phase_seconds = argc > 2 ? atof(argv[2]) : 20;
	const std::string window = argc > 3 ? argv[3] : "1024x768";
	unsetenv("DISPLAY");
	unsetenv("WAYLAND_DISPLAY");
	setenv("SDL_VIDEODRIVER", "offscreen", 1); // the offscreen window, which the program takes only when asked
	sandbox_class box; // also the home folder, where the log and the preference file go
	write_release(box.path("release/"), files);
	std::string mkdisc = signing_mkdisc() + " --name 'Velmora 9.00' --release 900=" +
	                     shell_quote(box.path("release")) + " " + shell_quote(box.path("disc")) + " >/dev/null";
	if (run_shell(mkdisc) != 0) return 1;
	// Installed but for one file, so that the ready screen offers an installation.
	fs::copy(box.path("release"), box.path("dest"), fs::copy_options::recursive);
	fs::remove(box.path("dest/Instructions 0/file1.dat"));
	if (chdir(box.root.c_str()) != 0) return 1;
	printf("%d files, llvmpipe offscreen, a window of %s, %.0f s a phase\n", files, window.c_str(), phase_seconds);
	shell_frame_hook = bench_frame;
	std::string cmd = "--window=" + window + " --media=" + box.path("disc") + " " + box.path("dest/");
	return installer_main(cmd.c_str());
}
