#pragma once
#include <string>
#include <vector>
// The program's entry, the choice of destination and the installer's per-frame step.

int installer_main(const char* cmd_line);
int pick_dest_path();
// A destination typed by the user, taken as the folder itself; 1 when it was taken.
int type_dest_path(const std::string& typed);
int path_is_to_a_sim();
void APP_update();
// Lists the installer's settings for the preference file.
void bind_prefs();

// The destination named on the command line (its one word that is not an option), made absolute, with
// a trailing '/'; empty when there is none.
std::string destination_from_args(const std::vector<std::string>& args);
