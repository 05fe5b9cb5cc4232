#pragma once
// Start-up of the shell: the diagnostics log, display mode, window and OpenGL context.
#include <string>

extern int log_to_program_folder; // Log.txt beside the program, else on the desktop; set before shell_init
extern int g_case_sensitive;

void shell_init(int argc, const char* argv[]);
void shell_set_app_path(std::string& path);
void shell_set_resolution(int change);
int shell_make_context(int monitor);
void shell_destroy_context(int monitor);
void* shell_make_context_loader();
int shell_set_context_loader(void* main_context);
void shell_show_init(const std::string& message, const float* fraction);
