#pragma once
// How the shell shows alerts (the message box, and the drawn panel once OpenGL is up) and the
// orderly end of the program. The entry of alerts is in runtime/alert.h.
#include <string>

// Registers the message box, the drawn panel and shell_finish as the way alerts are shown.
void shell_register_alerts();
void shell_finish(int is_normal_exit);
void go_to_URL(const std::string& url_str);
// Gathers the notices raised from now on instead of showing each: a failure that stops many folders or
// files would otherwise ask for a confirmation per file. They are logged as they come.
void shell_gather_alerts();
// Ends the gathering: each different notice gathered (by its first line) is shown once, the last line
// saying how many times it came when that was more than once.
void shell_show_gathered_alerts();
