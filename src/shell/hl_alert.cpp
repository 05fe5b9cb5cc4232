/*
 * Shows alerts and shuts the program down. MACIBM_register_alerts hands show_alert and end_program
 * to alert_shell. show_alert uses the system message box before OpenGL is up or for a nested
 * alert; otherwise it runs a modal panel in window 995, which pumps frames through
 * MACIBM_event_proc until the panel is dismissed. MACIBM_finishup tears down in a fixed order:
 * preference and key IO on a normal exit, then threads, resolution, both contexts and video.
 */
#include "shell/hl_alert.h"

#include <GL/gl.h>

#include "io/pref.h"
#include "platform/sys_shell.h"
#include "platform/sys_video.h"
#include "runtime/HL_THREAD.h"
#include "runtime/UTL_cmdline.h"
#include "runtime/com_alert.h"
#include "runtime/com_log.h"
#include "shell/hl_alert_panel.h"
#include "shell/hl_init.h"
#include "shell/hl_mnw.h"
#include "shell/keys.h"
#include "shell/oglp.h"
#include "textures/OGL_extensions.h"

// Prepares OpenGL for the panel whatever state the caller left it in.
static void reset_gl_for_panel()
{
	// Closes any primitive or display list the interrupted caller left open. When none is open, GL
	// only records an error, and the loop below drains it.
	glEnd();
	glEndList();
	// Clears at most 30 queued errors, so the panel's drawing starts with an empty error queue.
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
	// Mouse moves during the panel change mnw.mx and mnw.my, so the position is put back for the
	// window reopened after OK.
	float saved_mx = mnw.mx, saved_my = mnw.my;
	MACIBM_startwind(995, 0);
	// Ends when window 995 is replaced, by OK reopening close_to or by anything else that starts a
	// window, or when app_done is set.
	while (mnw.top_win_now == 995 && !app_done) {
		if (MACIBM_alert_panel(s1, s2, s3, s4, type, where)) {
			return_hit = 0;
			// For t_exit, close_to is not reopened.
			if (type == t_exit) return;
			MACIBM_startwind(close_to, 0);
			mnw.mx = saved_mx;
			mnw.my = saved_my;
		}
		// A frame runs only while the panel is still up, so after OK the panel is not drawn once
		// more before the loop ends.
		if (mnw.top_win_now == 995) MACIBM_event_proc();
	}
}

// Before OpenGL is up, or for an alert raised inside another, the system's message box.
static void show_alert(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
                       const std::string& s4, int type, const std::string& where, int recursive)
{
	// A beep and one native box, with the four lines separated by blank lines.
	if (!ogl_inited || recursive) {
		sys_beep();
		sys_message_box("Kestava Message", s1 + "\n\n" + s2 + "\n\n" + s3 + "\n\n" + s4);
	} else if (!(s1.empty() && s2.empty() && s3.empty() && s4.empty())) {
		// An alert with all four lines empty shows nothing at all.
		run_alert_panel(close_to, s1, s2, s3, s4, type, where);
	}
}

static void end_program(int is_normal_exit)
{
	// app_done is set before teardown, so loops that test it, such as the alert panel's, stop.
	app_done = 1;
	MACIBM_finishup(is_normal_exit);
}

void MACIBM_register_alerts()
{
	alert_shell.show = show_alert;
	alert_shell.finish = end_program;
}

void MACIBM_finishup(int is_normal_exit)
{
	if (is_normal_exit == 1 && !cmdline.has_option("--fps_test")) {
		pref_class::IO_set(11, 1);
		keys.keys_io(1);
	}
	if (is_normal_exit == 1) THREAD_shutdown();
	MACIBM_setres(0);
	MACIBM_nuke_context(1);
	MACIBM_nuke_context(0);
	xer.close();
	sys_video_quit();
}

void go_to_URL(const std::string& url_str) { sys_open_url(url_str); }
