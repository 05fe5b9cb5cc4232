#include "shell/startup.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "io/files.h"
#include "platform/sys_events.h"
#include "platform/sys_files.h"
#include "platform/sys_info.h"
#include "platform/sys_video.h"
#include "runtime/worker_pool.h"
#include "platform/sys_crash.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "runtime/frame_clock.h"
#include "shell/widgets.h"
#include "shell/commands.h"
#include "shell/alert_display.h"
#include "shell/main_loop.h"
#include "shell/draw2d.h"
#include "shell/window_fit.h"
#include "textures/gl_extensions.h"
#include "textures/colour_table.h"
#include "textures/builtin_images.h"
#include "textures/texture_table.h"

int log_to_program_folder = 0;
int g_case_sensitive = 0;

static bool res_queried = false;

void shell_set_app_path(std::string& path) { path = sys_program_folder(); }

// Log.txt goes where --log names it, else on the desktop, or beside the program for the updater. A
// program folder that belongs to the system (a packaged install) or cannot be written, or a desktop
// that is not this user's own (an administrator run with another user's HOME), gives way to the
// user's state folder, or for the administrator to the system's log folder; with none of them its
// own, the run keeps no log.
static std::string log_path()
{
	std::error_code ignored;
	std::string named = cmdline.get_option("--log");
	if (!named.empty()) {
		std::filesystem::path path = std::filesystem::absolute(utf8_path(named), ignored).lexically_normal();
		std::filesystem::create_directories(path.parent_path(), ignored);
		return utf8_of_path(path);
	}
	std::string folder = log_to_program_folder ? sys_program_folder() : sys_desktop_folder(), why;
	bool usable = log_to_program_folder ? !sys_is_system_folder(folder) && sys_can_write(folder)
	                                    : sys_is_own_place(folder + "Log.txt", why);
	if (!usable) {
		folder = sys_admin_log_folder().empty() ? sys_state_folder() + "velmora/" : sys_admin_log_folder();
		if (!sys_is_own_place(folder + "Log.txt", why)) return "";
		std::filesystem::create_directories(utf8_path(folder), ignored);
	}
	return folder + "Log.txt";
}

static void open_log()
{
	std::string path = log_path();
	if (!path.empty()) diag_log_open(path);
	if (!diag_log.is_open() && cmdline.has_option("--log")) {
		fprintf(stderr, "%s: cannot write the log %s\n", sys_program_name(), diag_log_path.c_str());
		exit(2);
	}
}

// Without a display the window would be invisible and wait for ever: only an unattended run (or a
// driver that asked for a video driver itself) may go on.
static void refuse_invisible_window()
{
	if (!sys_is_headless() || cmdline.has_option("--unattended") || getenv("SDL_VIDEODRIVER")) return;
	fprintf(stderr, "%s: no display: use --unattended to install without a window (see --help)\n",
	        sys_program_name());
	exit(2);
}

static void seed_random()
{
	unsigned seed = unsigned(frame_clock_class::microsecs_tot() & 0xFFFFFFFFu);
	srand(seed);
	for (unsigned i = 0; i < seed % 1000; ++i) rand();
}

static void write_log_header()
{
	diag_log << "log.txt for " << app_version_text << " " << "Installer " << app_version_num << " compiled on " << __DATE__
	    << " " << __TIME__ << "\n\n";
	diag_log << "This log file is generated automatically by Quorvik applications and contains diagnostics about your "
	       "graphics hardware, installation, and any error conditions.\n";
	diag_log << "If you need to contact tech support or file a bug, please send us this file. NOTE: this file is "
	       "rewritten every time you start ANY of your Kestava applications.\n\n";
	sys_info_struct info = sys_describe_system();
	diag_log << info.os_name << " " << info.major << "." << info.minor << " (build " << info.build << "/" << info.platform
	    << ") " << info.version << "\n";
	diag_log << "CPU type: " << info.processor_type << "\n";
	diag_log << "Physical Memory: " << info.physical_memory << "\n";
	for (const sys_info_struct::cpu_struct& cpu : info.cpus) {
		diag_log << "CPU 0: ";
		if (!cpu.name.empty()) diag_log << cpu.name << " ";
		if (cpu.mhz) diag_log << " Speed (mhz): " << cpu.mhz;
		diag_log << "\n";
	}
	diag_log << "\nKestava folder:'" << app_path << "', case sensitive=" << g_case_sensitive << "\n\n";
	diag_log.flush();
}

// Workers get contexts that share the main one's lists, where the driver allows it.
static void* begin_context_sharing()
{
	if (!glExt.threaded_avail) return nullptr;
	void* main_context = shell_make_context_loader();
	if (!main_context) {
		glExt.threaded_ogl_failed();
		return nullptr;
	}
	if (!sys_gl_release_current()) diag_log << "Failed to release GL context from main thread: " << errno << "\n";
	return main_context;
}

static void end_context_sharing(int attached)
{
	if (!attached) glExt.threaded_ogl_failed();
	if (!sys_gl_make_current(window_state.context[0])) diag_log << "Failed to release GL context frmo main thread: " << errno << "\n";
}

void shell_init(int, const char* argv[])
{
	shell_register_alerts();
	UTL_debug_init();
	cmdline.init_win(argv[0]);
	if (cmdline.has_option("--cmnds")) {
		cmnd.print_listing(cmdline.get_option("--cmnds"));
		exit(0);
	}
	refuse_invisible_window();
	window_state.windowless = cmdline.has_option("--unattended");
	if (window_state.windowless) sys_events_init();
	else sys_video_init();
	shell_set_app_path(app_path);
	app_path.clear();
	g_case_sensitive = 0;
	open_log();
	seed_random();
	write_log_header();
	cmdline.log_options();
	THREAD_init();
	window_state.x_res_req = 1024;
	window_state.y_res_req = 768;
	window_state.col_res_req = 32;
	texture_table.tex_res = 5;
	texture_table.show_loading = [](const std::string& message) { shell_show_init(message, nullptr); };
	window_state.alias_req = 0;
	window_state.lang = 0;
	if (window_state.windowless) {
		texture_table.no_gl = 1;
		THREAD_make_workers();
		shell_start_window(-1, 0);
		return;
	}
	shell_set_resolution(1);
	if (!shell_make_context(0))
		raise_alert(0, "I could not set up the graphics for Velmora! I hope your monitor is at 1024x768 or higher! It must be!",
		               "You do not meet the system requirements or you do not have OpenGL drivers or you entered a bad resolution in Velmora!",
		               "You need at least 256 meg of RAM, 16 meg of VRAM, and OpenGL drivers for your 3-D accelerator card!",
		               "If you reset the resolution, you can try launching Velmora again, since I am resetting Velmora to default resolution now.",
		               t_exit);
	OGL_pix_specs(0);
	glExt.init_extensions();
	THREAD_ogl = {begin_context_sharing, shell_set_context_loader, end_context_sharing};
	THREAD_make_workers();
	recall_ins_texes();
	colour_table.read_palette(scratch_array); // the interface image is still in the scratch buffer
	shell_clear_menus(1);
	shell_start_window(-1, 0);
	OGL_pix_specs(0);
	window_state.ogl_inited = 1;
	shell_show_init("Will init plugins.", nullptr);
	shell_show_init("Starting application.", nullptr);
}

void shell_set_resolution(int change)
{
	window_state.x_res_now = window_state.x_res_req;
	window_state.y_res_now = window_state.y_res_req;
	window_state.col_res_now = window_state.col_res_req;
	// A display whose mode cannot be read is taken to be 1024 x 768 at 32 bits.
	int w = 1024, h = 768, bits = 32;
	sys_display_mode(w, h, bits);
	window_state.monitor_x_res = w;
	window_state.monitor_y_res = h;
	if (window_state.set_app_to_monitor) {
		window_state.x_res_req = window_state.x_res_now = w - 40;
		window_state.y_res_req = window_state.y_res_now = h - 60;
	}
	// A small display gets the interface scaled down to fit instead of a change of its mode.
	int needs_switch = window_state.set_res;
	if (!res_queried) {
		window_state.hres_orig = w;
		window_state.vres_orig = h;
		window_state.cres_orig = bits;
		window_state.sres_orig = needs_switch;
		res_queried = true;
	}
	if (change == 1) {
		if (!needs_switch) return;
		if (w == window_state.x_res_req && h == window_state.y_res_req && bits == window_state.col_res_req) return;
		if (sys_switch_display_mode(window_state.x_res_req, window_state.y_res_req, window_state.col_res_req)) {
			window_state.monitor_x_res = window_state.x_res_req;
			window_state.monitor_y_res = window_state.y_res_req;
		}
	} else if (window_state.sres_orig) {
		sys_restore_display_mode();
	}
}

static void set_gl_defaults()
{
	const GLfloat no_ambient[4] = {0, 0, 0, 0};
	glLightModelfv(GL_LIGHT_MODEL_AMBIENT, no_ambient);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glAlphaFunc(GL_GREATER, 0);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDepthFunc(GL_LEQUAL);
	glFogi(GL_FOG_MODE, GL_LINEAR);
	glHint(GL_FOG_HINT, GL_NICEST);
	glFrontFace(GL_CW);
	glEnable(GL_CULL_FACE);
	glCullFace(GL_BACK);
	glShadeModel(GL_SMOOTH);
	glEnable(GL_DITHER);
	for (GLenum cap : {GL_COLOR_LOGIC_OP, GL_STENCIL_TEST, GL_TEXTURE_1D, GL_NORMALIZE, GL_SCISSOR_TEST}) glDisable(cap);
	glEnable(GL_COLOR_MATERIAL);
	glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
	glDepthMask(GL_FALSE);
}

// The window shows the interface as large as the usable desktop takes it with the window manager's frame
// around it (guessed from the desktop's scale until the window is shown and the real one is known), and
// cannot be made smaller than its text stays readable. Without a display it has the interface's size,
// and --window=WxH gives a size of its own.
static window_fit_struct window_size(int frame_w, int frame_h)
{
	const int iw = window_state.x_res_now, ih = window_state.y_res_now;
	const float scale = sys_desktop_scale();
	std::string given = cmdline.get_option("--window");
	int gw = 0, gh = 0, uw = 0, uh = 0;
	if (sscanf(given.c_str(), "%dx%d", &gw, &gh) == 2 && gw > 0 && gh > 0) {
		window_fit_struct fit = window_fit(iw, ih, gw, gh, 0, 0, scale);
		fit.w = gw;
		fit.h = gh;
		return fit;
	}
	if (window_state.set_res || sys_is_headless() || !sys_usable_desktop(uw, uh)) return window_fit(iw, ih, iw, ih, 0, 0, scale);
	return window_fit(iw, ih, uw, uh, frame_w, frame_h, scale);
}

// Once shown, the window takes the size that fits with the frame it really got; the window manager
// says what that is a moment after the window appears, or never when there is none.
static void fit_window(void* window)
{
	int frame_w, frame_h, top = 0, left = 0, bottom, right;
	window_frame_guess(sys_desktop_scale(), frame_w, frame_h);
	bool framed = false;
	for (int tries = sys_is_headless() ? 30 : 0; tries < 30 && !framed; ++tries) {
		sys_gather_events();
		framed = sys_window_frame(window, top, left, bottom, right);
		if (!framed) sys_wait_event(10);
	}
	if (framed) {
		frame_w = left + right;
		frame_h = top + bottom;
	}
	const window_fit_struct fit = window_size(frame_w, frame_h);
	diag_log << "Window " << fit.w << " x " << fit.h << " (at least " << fit.min_w << " x " << fit.min_h << "), frame " << frame_w
	         << " x " << frame_h << ", desktop scale " << sys_desktop_scale() << "\n";
	sys_place_window(window, fit.w, fit.h, fit.min_w, fit.min_h, top, left, frame_w, frame_h);
}

int shell_make_context(int monitor)
{
	int frame_w, frame_h;
	window_frame_guess(sys_desktop_scale(), frame_w, frame_h);
	const window_fit_struct fit = window_size(frame_w, frame_h);
	void* window = sys_create_window("Kestava", fit.w, fit.h, !window_state.set_res);
	if (!window) return 0;
	window_state.window[monitor] = window;
	sys_post_create();
	sys_event_struct ev;
	sys_gather_events();
	while (!window_state.window_created && sys_peek_event(ev)) shell_handle_event(ev);
	sys_show_window(window);
	if (!window_state.set_res) fit_window(window);
	sys_text_input(false, 0, 0, 0, 0); // until a text field edits
	window_state.dc[monitor] = window;
	void* context = sys_create_gl_context(window, window_state.col_res_now, 32);
	if (!context) return 0;
	window_state.context[monitor] = context;
	if (!sys_set_swap_interval(0)) diag_log << "Warning: unable to disable vsync.\n";
	set_gl_defaults();
	OGL_forget_state(); // a new context: the drawing state cache reads it afresh
	OGL_fit_interface();
	return 1;
}

void shell_destroy_context(int monitor)
{
	if (!window_state.window[monitor]) return;
	sys_gl_release_current();
	sys_delete_gl_context(window_state.context[monitor]);
	sys_destroy_window(window_state.window[monitor]);
	window_state.context[monitor] = window_state.dc[monitor] = window_state.window[monitor] = nullptr;
}

void* shell_make_context_loader() { return window_state.context[0]; }

int shell_set_context_loader(void* main_context)
{
	// A shared context is made while the main one is current on this thread, then replaces it.
	if (!sys_gl_make_current(main_context)) {
		diag_log << "Could not create/get compatible DC: " << sys_video_error() << "\n";
		diag_log.flush();
		return 0;
	}
	void* loader = sys_create_shared_gl_context(window_state.window[0]);
	if (!loader) {
		sys_gl_release_current();
		diag_log << "Could not make loader gl context: " << sys_video_error() << "\n";
		diag_log.flush();
		return 0;
	}
	if (!sys_gl_make_current(loader)) {
		diag_log << "Could not set loader ctx: " << sys_video_error() << "\n";
		diag_log.flush();
		return 0;
	}
	return 1;
}

void shell_show_init(const std::string& message, const float* fraction)
{
	if (!window_state.plot_init_lights) return;
	OGL_plot_back_col();
	float e = window_state.extra_sx;
	BTN_frame2(15, e + 10 - window_state.win_x, 31 - window_state.win_y, 460, 200, "");
	OGL_string(49, e + 22 - window_state.win_x, 210 - window_state.win_y, "Quorvik - Velmora 9 Installer", 440, 100, 0);
	float f = fraction ? *fraction : (window_state.counter_now++) / 100.0f;
	f = f < 0.02f ? 0.02f : (f > 1.0f ? 1.0f : f);
	float x1 = e + 8, x2 = e + 1016;
	BTN_frame1(4, (x1 + x2) / 2 - window_state.win_x, 15 - window_state.win_y, x2 - x1, 0);
	BTN_frame1(5, (x1 + x1 + f * (x2 - x1)) / 2 - window_state.win_x, 15 - window_state.win_y, f * (x2 - x1), 0);
	OGL_string(61, e + 22 - window_state.win_x, 60 - window_state.win_y, message, 440, 100, 0);
	OGL_sbuff();
}
