#pragma once
// The entry of alerts for every layer, the text table and number formatting. How an alert reaches
// the user is the shell's business: it registers its message box, drawn panel and orderly end in
// `alert_shell`. Until then (and in programs without a shell) alerts are only logged.
#include "runtime/source_place.h"
#include <string>

enum { t_alert = 1, t_exit = 2 };

// Shows (or logs) up to four lines; kind t_exit never returns. `where` is the raising call, shown as
// "(unit line N)": the source file's name without its extension and the line.
void raise_alert(int close_to, const std::string& stl_s_1, const std::string& stl_s_2,
                 const std::string& stl_s_3, const std::string& stl_s_4, int type,
                 source_place where = source_place::current());
// The unit of a place in the source: its file's name without folder and extension.
std::string alert_unit(const source_place& where);
// "(unit line N)" for a place in the source.
std::string alert_where(const source_place& where);
void int_to_str(int num, char* str, int min_digits, int show_plus);

struct alert_shell_struct {
	// Shows the alert to the user and returns once it is confirmed; `recursive` when it was raised
	// while another alert was up.
	void (*show)(int close_to, const std::string& s1, const std::string& s2, const std::string& s3,
	             const std::string& s4, int type, const std::string& where, int recursive) = nullptr;
	// Ends the program in order (1 normal, 0 after a fatal alert); the caller then exits.
	void (*finish)(int is_normal_exit) = nullptr;
};
extern alert_shell_struct alert_shell;

class alert_texts_class {
public:
	std::string win_name;
	std::string text[1800];
	std::string ref_apt_stl;
	std::string help_message;
	std::string verbal_string;
	float verbal_timeout = 0;
	std::string afl_path_rel, wpn_path_rel, fol_name_mod;
	signed char has_text_disp = 0, show_text_disp = 0;
	std::string buff_text_disp;
	signed char has_checklist = 0, show_checklist = 0;
	std::string buff_checklist[400];
};

extern alert_texts_class alert_texts;
extern int in_alert;
