/*
 * Parses the command line into options and plain words. init_common then answers --help and
 * --version, ends with code 2 on an unknown option (giving a spelling hint), a control character
 * or too many words, and adds the implied options. The program must fill program_usage,
 * program_options, max_args and implied_options before init_win, because init_common reads them at
 * once. given keeps every option in the order written, duplicates included, for the checks and for
 * log_options, while options keeps only the last value of each key.
 */
#include "runtime/cmdline.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/sys_args.h"
#include "platform/sys_info.h"
#include "runtime/diag_log.h"

UTL_cmdline cmdline;

static const char* const usage_text =
	"Usage: Velmora [options...]\n"
	"\n"
	"Velmora can take a number of command-line flags, in the form of --flag or\n"
	"--flag=value.  OpenGL options are available for all Velmora-related\n"
	"applications; the frame-rate test is only for Velmora itself.  Here is a listof current flags:\n"
	"\n"
	"--help or -h: print this text and quit.\n"
	"\n"
	"--no_sound: run without opening the sound device.\n"
	"\n"
	"OPTIONS TO DISABLE HARDWARE ACCELERATION\n"
	"\n"
	"These flags turn off features of your graphics card that Velmora would\n"
	"otherwise use.  Try them one at a time if you see drawing problems.\n"
	"\n"
	"--no_vbos: do not keep geometry in vertex buffer objects.\n"
	"--no_fbos: do not render into frame buffer objects.\n"
	"--no_pbos: do not move pixels through pixel buffer objects.\n"
	"--no_sprites: do not use point sprites for lights.\n"
	"--no_pixel_counters: do not use occlusion queries.\n"
	"--no_aniso_filtering: do not use anisotropic texture filtering.\n"
	"--no_hw_mipmap: build texture mipmaps in software rather than on the card.\n"
	"--no_fshaders: do not use fragment programs.\n"
	"--no_vshaders: do not use vertex programs.\n"
	"--no_glsl: do not use the OpenGL shading language.\n"
	"--no_threaded_ogl: load textures on the main thread only.\n"
	"\n"
	"OPTIONS TO ENABLE INCOMPATIBLE HARDWARE ACCELERATION\n"
	"\n"
	"These flags turn on features that Velmora switches off on cards known to\n"
	"have trouble with them.  Use them at your own risk.\n"
	"\n"
	"--use_vbos: keep geometry in vertex buffer objects even where they are slow.\n"
	"--use_sprites: use point sprites even where the driver mishandles them.\n"
	"--use_fshaders: use fragment programs even where they are unreliable.\n"
	"--use_vshaders: use vertex programs even where they are unreliable.\n"
	"--use_glsl: use the OpenGL shading language even where it is unreliable.\n"
	"--force_run: run even on hardware below the minimum requirements.\n"
	"\n"
	"FRAMERATE TEST\n"
	"\n"
	"--fps_test=n: run the frame-rate test number n.  Alerts are written to\n"
	"Log.txt instead of being shown, and preferences are not saved at exit.\n"
	"--require_fps=n: with --fps_test, report failure when the average frame\n"
	"rate falls below n.\n";

// The flags every program of the family understands.
static const char* const shared_options[] = {
	"-h", "--help", "--version", "--log", "--window", "--cmnds", "--fps_test", "--require_fps", "--lock_main_thread", "--pref:",
	"--no_sound", "--no_dds", "--no_vbos", "--no_fbos", "--no_pbos", "--no_sprites", "--no_pixel_counters",
	"--no_aniso_filtering", "--no_hw_mipmap", "--no_fshaders", "--no_vshaders", "--no_glsl", "--no_threaded_ogl",
	"--use_vbos", "--use_sprites", "--use_fshaders", "--use_vshaders", "--use_glsl", "--force_run",
};

void UTL_cmdline::init_win(const char* text)
{
	bool options_ended = false;
	// After "--", and for any word not beginning with '-', the word goes to args. "--" itself is
	// kept out of both lists.
	for (const std::string& word : sys_split_args(text)) {
		if (options_ended || word.empty() || word[0] != '-') {
			args.push_back(word);
			continue;
		}
		if (word == "--") {
			options_ended = true;
			continue;
		}
		// The word is split at the first '=': "--pref:a=b=c" gives key "--pref:a" and value "b=c".
		// With no '=', the value is empty, so "--log" and "--log=" look alike.
		size_t eq = word.find('=');
		std::string key = word.substr(0, eq);
		std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
		options[key] = value;
		given.emplace_back(key, value);
	}
	init_common();
}

void UTL_cmdline::log_options() const
{
	std::map<std::string, int> seen;
	for (const auto& [key, value] : given) {
		// seen[key]++ yields 0 the first time, so only the second and later copies of a key are
		// flagged.
		if (seen[key]++) diag_log << "WARNING: command line option " << key << "=" << value << "included twice.\n";
		diag_log << "     '" << key;
		if (!value.empty()) diag_log << "'='" << value;
		diag_log << "'\n";
	}
}

bool UTL_cmdline::is_known(const std::string& key) const
{
	auto matches = [&](const std::string& name) {
		// A name ending in ':' matches by prefix, so "--pref:" accepts "--pref:volume"; every
		// other name must match whole. name.back() needs a name that is not empty, so
		// program_options must hold no empty string.
		return name.back() == ':' ? key.compare(0, name.size(), name) == 0 : key == name;
	};
	for (const char* name : shared_options)
		if (matches(name)) return true;
	for (const std::string& name : program_options)
		if (matches(name)) return true;
	return false;
}

// Letters to add, drop or change to turn one word into the other.
static size_t edit_distance(const std::string& a, const std::string& b)
{
	std::vector<size_t> row(b.size() + 1);
	for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
	for (size_t i = 1; i <= a.size(); ++i) {
		// Only one row of the table is kept, and diagonal carries the previous row's value at j-1
		// before it is overwritten. For example, "--no_sond" against "--no_sound" gives 1, for one
		// letter added.
		size_t diagonal = row[0];
		row[0] = i;
		for (size_t j = 1; j <= b.size(); ++j) {
			size_t above = row[j];
			row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
			diagonal = above;
		}
	}
	return row[b.size()];
}

std::string UTL_cmdline::closest_known(const std::string& key) const
{
	std::string best;
	size_t best_distance = 3; // further than two letters away is no hint
	std::vector<std::string> names(std::begin(shared_options), std::end(shared_options));
	names.insert(names.end(), program_options.begin(), program_options.end());
	for (const std::string& name : names) {
		size_t d = edit_distance(key, name);
		// The test is a strict <, so among equally near names the first one listed wins, with the
		// shared flags ahead of the program's. "--helpp" yields "--help" at distance 1.
		if (d < best_distance) {
			best = name;
			best_distance = d;
		}
	}
	return best;
}

[[noreturn]] static void usage_error(const std::string& message)
{
	// Every usage error ends with code 2, which keeps it apart from the 0 of --help and --version.
	fprintf(stderr, "%s: %s\nTry '%s --help'.\n", sys_program_name(), message.c_str(),
	        sys_program_name());
	exit(2);
}

void UTL_cmdline::init_common()
{
	if (has_option("-h") || has_option("--help")) {
		// The program's own usage comes first, and the shared flags follow it.
		fputs(program_usage.c_str(), stdout);
		fputs(usage_text, stdout);
		fflush(stdout);
		exit(0);
	}
	if (has_option("--version")) {
		// A newline follows the version but none is added after version_details, so that text must
		// end its own lines.
		printf("%s %s\n%s", sys_program_name(), app_version_text, version_details.c_str());
		exit(0);
	}
	// Options are checked in the order written, and the first bad one ends the program, because
	// usage_error never returns. The value is checked before the name, so a control character is
	// reported even when the key is also unknown.
	for (const auto& [key, value] : given) {
		if (holds_control_character(value))
			usage_error("the value of " + key + " holds a control character ('" + escape_control_characters(value) +
			            "'), which no setting may hold");
		if (is_known(key)) continue;
		std::string hint = closest_known(key);
		usage_error("unknown option " + key + (hint.empty() ? "" : " (did you mean " + hint + "?)"));
	}
	for (const auto& [option, implied] : implied_options)
		if (has_option(option.c_str())) options.emplace(implied, "");
	for (const std::string& a : args)
		if (holds_control_character(a))
			usage_error("'" + escape_control_characters(a) + "' holds a control character, which no folder name here may hold");
	// A max_args of 0 means the program takes no plain words at all. The message lists every word,
	// each one quoted.
	if (args.size() > max_args) {
		std::string words;
		for (const std::string& a : args) words += " '" + a + "'";
		usage_error(max_args == 0 ? "this program takes no words but options:" + words
		                          : "too many words:" + words + " (quote a folder whose name has blanks)");
	}
}

bool holds_control_character(const std::string& text)
{
	// Reading the bytes as unsigned char keeps UTF-8 bytes of 0x80 and above from counting as
	// negative, so only the ASCII controls and DEL match.
	return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string escape_control_characters(const std::string& text)
{
	std::string out;
	for (unsigned char c : text) {
		if (c == '\n') out += "\\n";
		else if (c == '\t') out += "\\t";
		else if (c < 0x20 || c == 0x7f) {
			char hex[8];
			// Any other control byte becomes four characters: 0x01 gives "\x01", which fits in hex
			// with its terminator.
			snprintf(hex, sizeof hex, "\\x%02x", c);
			out += hex;
		} else out += char(c);
	}
	return out;
}

// Lookup is by exact key, so the prefix matching of is_known does not apply here.
int UTL_cmdline::has_option(const char* in_arg) const { return options.count(in_arg) ? 1 : 0; }

std::string UTL_cmdline::get_option(const char* in_arg) const
{
	auto it = options.find(in_arg);
	return it == options.end() ? std::string() : it->second;
}
