#pragma once
// Start-up of the shell: the diagnostics log, display mode, window and OpenGL context.
#include <string>

extern int log_to_program_folder; // Log.txt beside the program, else on the desktop; set before shell_init
extern int g_case_sensitive;
extern int ogl_inited;            // the context exists and the first top window is set up
extern int have_created_ibm_win;
extern int g_mon_x_res_now, g_mon_y_res_now;
extern int hres_orig, vres_orig, cres_orig, sres_orig;
extern int counter_now;

void shell_init(int argc, const char* argv[]);
void shell_set_app_path(std::string& path);
void shell_set_resolution(int change);
int shell_make_context(int monitor);
void shell_destroy_context(int monitor);
void* shell_make_context_loader();
int shell_set_context_loader(void* main_context);
void shell_show_init(const std::string& message, const float* fraction);
