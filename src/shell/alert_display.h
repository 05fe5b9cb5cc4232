#pragma once
// How the shell shows alerts (the message box, and the drawn panel once OpenGL is up) and the
// orderly end of the program. The entry of alerts is in runtime/alert.h.
#include <string>

// Registers the message box, the drawn panel and shell_finish as the way alerts are shown.
void shell_register_alerts();
void shell_finish(int is_normal_exit);
void go_to_URL(const std::string& url_str);
