/*
 * Shows the alerts raised through the alert module and ends the program in order.
 * shell_register_alerts installs show_alert and end_program in alert_shell. show_alert first
 * offers each alert to gather; otherwise it uses the system message box before OpenGL is up or
 * when the alert is recursive, and else runs the drawn panel as a modal loop of nested frames.
 * While gathering, notices are kept once per first line with a count, and
 * shell_show_gathered_alerts shows each one afterwards. shell_finish tears down the worker pool,
 * the contexts, the log and video, in that order.
 */
#include "shell/alert_display.h"

#include <GL/gl.h>

#include <vector>

#include "io/pref.h"
#include "platform/sys_shell.h"
#include "platform/sys_video.h"
#include "runtime/worker_pool.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "runtime/diag_log.h"
#include "shell/alert_panel.h"
#include "shell/startup.h"
#include "shell/main_loop.h"
#include "shell/keyboard.h"
#include "shell/draw2d.h"
#include "textures/gl_extensions.h"

// Prepares OpenGL for the panel whatever state the caller left it in.
static void reset_gl_for_panel()
{
	// Closes any primitive or display list the caller left open, then drains the errors this
	// raises when none was open, reading at most 30.
	glEnd();
	glEndList();
	for (int i = 0; i < 30 && glGetError() != GL_NO_ERROR; ++i) {}
	OGL_nrml_colors();
	if (glExt.glsl_avail && glExt.glUseProgramObjectARB) glExt.glUseProgramObjectARB(0);
	if (glExt.framebuf_avail && glExt.glBindFramebufferEXT) glExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
	glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	glDisable(GL_SCISSOR_TEST);
}

// The modal panel: nested frames until OK or Enter. A window closed meanwhile ends the wait too.
static void run_alert_panel(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                            const std::string& s4, int type, const std::string& where)
{
	reset_gl_for_panel();
	// The panel moves the pointer, so the position is restored once the window is returned to
	// close_to.
	float saved_mx = window_state.mx, saved_my = window_state.my;
	bool answered = false;
	const auto draw_alert = [&] {
		if (!shell_alert_panel(s1, s2, s3, s4, type, where)) return;
		answered = true;
		window_state.return_hit = 0;
		// A fatal alert does not reopen close_to; the loop still ends because answered is set.
		if (type == t_exit) return;
		shell_start_window(close_to, 0);
		window_state.mx = saved_mx;
		window_state.my = saved_my;
	};
	// Window 995 is the panel. Frames run until another window is on top, the app is done, or the
	// alert is answered.
	shell_start_window(995, 0);
	while (window_state.top_win_now == 995 && !window_state.app_done && !answered) shell_frame(draw_alert);
}

struct gathered_alert_struct {
	int close_to;
	std::string lines[4];
	std::string where;
	int count;
};

static bool gathering = false;
static std::vector<gathered_alert_struct> gathered;

static bool gather(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                   const std::string& s4, int type, const std::string& where)
{
	// Only notices of type t_alert are gathered, and they are matched by their first line. Three
	// alerts with the same s1 and different s2 make one entry with count 3 that keeps the lines of
	// the first.
	if (!gathering || type != t_alert) return false;
	for (gathered_alert_struct& g : gathered)
		if (g.lines[0] == s1) return ++g.count, true;
	gathered.push_back({close_to, {s1, s2, s3, s4}, where, 1});
	return true;
}

void shell_gather_alerts() { gathering = true; }

// Before OpenGL is up, or for an alert raised inside another, the system's message box.
static void show_alert(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                       const std::string& s4, int type, const std::string& where, int recursive)
{
	if (gather(close_to, s1, s2, s3, s4, type, where)) return;
	if (!window_state.ogl_inited || recursive) {
		sys_beep();
		sys_message_box("Kestava Message", s1 + "\n\n" + s2 + "\n\n" + s3 + "\n\n" + s4);
	} else if (!(s1.empty() && s2.empty() && s3.empty() && s4.empty())) {
		run_alert_panel(close_to, s1, s2, s3, s4, type, where);
	}
}

void shell_show_gathered_alerts()
{
	gathering = false;
	std::vector<gathered_alert_struct> shown;
	// Swapping leaves gathered empty for the next gathering.
	shown.swap(gathered);
	for (gathered_alert_struct& g : shown) {
		if (g.count > 1) {
			// With a count of 3 this reads "This happened 3 times…", appended to the fourth line
			// after a newline when that line has text.
			const std::string times = "This happened " + std::to_string(g.count) + " times; the log lists each one.";
			std::string& last = g.lines[3];
			last += (last.empty() ? "" : "\n") + times;
			diag_log << g.lines[0] << "\n" << times << "\n";
		}
		// Each was logged as it came.
		in_alert = 1;
		// gathering is false by now, so gather passes the alert through to the display.
		show_alert(g.close_to, g.lines[0], g.lines[1], g.lines[2], g.lines[3], t_alert, g.where, 0);
		in_alert = 0;
	}
}

static void end_program(int is_normal_exit)
{
	window_state.app_done = 1;
	shell_finish(is_normal_exit);
}

void shell_register_alerts()
{
	alert_shell.show = show_alert;
	alert_shell.finish = end_program;
}

void shell_finish(int is_normal_exit)
{
	// Under --fps_test the pref and key IO calls are skipped.
	if (is_normal_exit == 1 && !cmdline.has_option("--fps_test")) {
		pref_class::IO_set(11, 1);
		keys.keys_io(1);
	}
	// The worker pool is shut down only when is_normal_exit is 1.
	if (is_normal_exit == 1) THREAD_shutdown();
	shell_set_resolution(0);
	shell_destroy_context(1);
	shell_destroy_context(0);
	diag_log.close();
	sys_video_quit();
}

void go_to_URL(const std::string& url_str) { sys_open_url(url_str); }
