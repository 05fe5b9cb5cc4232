// The command line: words, values, repeats and the log lines they leave.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sys_args.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "shell/commands.h"
#include "support/sandbox.h"

namespace {

// Checks how UTL_cmdline splits command text into options and plain words, the lines log_options
// writes, the usage errors that exit with code 2, and the round trip of sys_join_args and
// sys_split_args. A last test looks up the cmnd table. parse runs one text through init_win and
// log_options with a fresh sandbox log, then returns the options, words and log text.
struct parsed_struct {
	std::map<std::string, std::string> options;
	std::vector<std::string> args;
	std::string log;
};

parsed_struct parse(const char* text)
{
	sandbox_class box;
	diag_log_open(box.path("log.txt"));
	UTL_cmdline c;
	// Nine words are allowed, so cases with several plain words are not rejected as too many.
	c.max_args = 9;
	c.init_win(text);
	c.log_options();
	diag_log.close();
	return {c.options, c.args, box.read("log.txt")};
}

TEST(cmdline, words_become_options_with_their_values_or_arguments)
{
	struct case_struct {
		const char* text;
		std::map<std::string, std::string> options;
		std::vector<std::string> args;
		// A null log skips the log check for that case; an empty string demands that nothing was
		// logged.
		const char* log;
	} cases[] = {
		{"--pref:tag=2 --no_dds", {{"--pref:tag", "2"}, {"--no_dds", ""}}, {}, "     '--pref:tag'='2'\n     '--no_dds'\n"},
		{"--log=1 --log=2", {{"--log", "2"}}, {},
		 "     '--log'='1'\nWARNING: command line option --log=2included twice.\n     '--log'='2'\n"},
		{"", {}, {}, ""},
		{"  /home/u/My\tGames/  --pref:x=a=b ", {{"--pref:x", "a=b"}}, {"/home/u/My", "Games/"}, nullptr},
		{"\"C:\\Velmora 9\"", {}, {"C:\\Velmora 9"}, nullptr},
		{"\"/a  b\" -- --fps_test \"-c d\"", {}, {"/a  b", "--fps_test", "-c d"}, ""},
		{"\"--pref:dir=/my disc\" \"say \\\"hi\\\"\"", {{"--pref:dir", "/my disc"}}, {"say \"hi\""}, nullptr},
	};
	// Per the cases: a repeated option keeps its last value and logs a warning, and a value may
	// contain '='. Tabs also separate words, quotes keep spaces, a backslash-escaped quote gives a
	// quote, and after a lone -- every word is plain.
	for (const case_struct& c : cases) {
		parsed_struct p = parse(c.text);
		EXPECT_EQ(p.options, c.options) << c.text;
		EXPECT_EQ(p.args, c.args) << c.text;
		if (c.log) {
			EXPECT_EQ(p.log, c.log) << c.text;
		}
	}
}

// What the process entry hands over reads back as the words the shell gave, whatever they hold.
TEST(cmdline, joined_arguments_split_back_into_the_same_words)
{
	// The words hold spaces, a tab, a backslash before a quote, a trailing backslash, an empty
	// word and --, and all must survive joining and splitting back.
	const char* const argv[] = {"/g/Games -old/Velmora  9", "--media=/mnt/my disc", "\t", "a\\\"b\\", "", "--"};
	std::vector<std::string> words = sys_split_args(sys_join_args(6, argv).c_str());
	EXPECT_EQ(words, std::vector<std::string>(argv, argv + 6));
}

TEST(cmdline, usage_errors_end_with_code_2_and_a_hint)
{
	struct case_struct {
		const char* text;
		size_t max_args;
		const char* error;
	} cases[] = {
		{"--unatended", 1, "unknown option --unatended \\(did you mean --unattended\\?\\)"},
		{"--frobnicate", 1, "unknown option --frobnicate\nTry"},
		{"/a /b", 1, "too many words: '/a' '/b'"},
		{"/a", 0, "this program takes no words but options: '/a'"},
	};
	for (const case_struct& c : cases) {
		UTL_cmdline u;
		// Only --unattended is known, so a near miss gets it as a hint, and plain words are
		// counted against max_args.
		u.program_options = {"--unattended"};
		u.max_args = c.max_args;
		EXPECT_EXIT(u.init_win(c.text), ::testing::ExitedWithCode(2), c.error) << c.text;
	}
}

// A new line in a value would start another setting in the preference file it is saved to.
TEST(cmdline, control_characters_in_a_word_or_a_value_end_with_code_2)
{
	const std::pair<const char*, const char*> cases[] = {
		{"/g/Velmora\n_ca_file /tmp/evil.pem", "'/g/Velmora.n_ca_file /tmp/evil.pem' holds a control character"},
		{"--pref:_dest_dir_path=/g\n_ca_file /tmp/evil.pem", "the value of --pref:_dest_dir_path holds a control character"},
		{"--media=/mnt/a\tb", "the value of --media holds a control character .'/mnt/a.tb'."},
	};

	for (const auto& [word, error] : cases) {
		UTL_cmdline u;
		u.program_options = {"--pref:", "--media"};
		u.max_args = 1;
		// Each case is joined as one argument, so the newline or tab reaches the parser inside a
		// single word or value.
		EXPECT_EXIT(u.init_win(sys_join_args(1, &word).c_str()), ::testing::ExitedWithCode(2), error) << word;
	}
}

TEST(cmdline, a_value_never_turns_a_flag_off)
{
	UTL_cmdline c;
	c.options = {{"--no_dds", "0"}};
	EXPECT_EQ(c.has_option("--no_dds"), 1);
	EXPECT_EQ(c.get_option("--no_dds"), "0");
	EXPECT_EQ(c.has_option("--fps_test"), 0);
	EXPECT_EQ(c.get_option("--fps_test"), "");
}

TEST(cmdline, help_prints_the_usage_and_exits)
{
	UTL_cmdline c;
	EXPECT_EXIT(c.init_win("--other -h"), ::testing::ExitedWithCode(0), "");
}

TEST(cmnd, commands_are_found_by_name_and_path)
{
	EXPECT_EQ(cmnd.get_cmnd_by_name("sim/operation/none"), 0);
	EXPECT_EQ(cmnd.get_cmnd_desc(0), "Do nothing at all!");
	std::vector<std::string> out;
	cmnd.get_cmds_in_path("", out);
	EXPECT_EQ(out, std::vector<std::string>{"sim/"});
	cmnd.get_cmds_in_path("sim/operation/", out);
	EXPECT_EQ(out, std::vector<std::string>{"none"});
	cmnd.get_cmds_in_path("sim/x", out);
	EXPECT_TRUE(out.empty());
	cmnd.press_one(0);
	cmnd.press_one(0);
	cmnd.release_one(0);
	EXPECT_EQ(cmnd.cmnd_down[0], 1);
}

} // namespace
