// The Debian package as a user gets it: unpacked with dpkg into a scratch root, its programs run from
// there, its dependencies held against what the programs load, its man pages, desktop entries and bash
// completion tried with the real tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/program.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

const char* const programs[] = {"velmora-installer", "velmora-updater", "velmora-mkdisc"};

// The package that `make package` makes, built once for these tests into a folder of its own.
std::string package_path()
{
	for (const auto& entry : fs::directory_iterator(std::string(VELMORA_BIN_DIR) + "/package_test"))
		if (entry.path().extension() == ".deb") return entry.path().string();
	return "";
}

std::vector<std::string> lines_of(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		if (!line.empty()) lines.push_back(line);
	return lines;
}

std::string trimmed(const std::string& s)
{
	size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
	return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

class package_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		unsetenv("DISPLAY");
		unsetenv("WAYLAND_DISPLAY");
		deb = package_path();
		ASSERT_FALSE(deb.empty()) << "no package under " << VELMORA_BIN_DIR << "/package_test";
		ASSERT_EQ(run_shell("dpkg -x " + shell_quote(deb) + " " + shell_quote(root)), 0);
	}
	std::string field(const std::string& name) const
	{
		return trimmed(shell_output("dpkg-deb -f " + shell_quote(deb) + " " + name));
	}
	std::string bin(const std::string& program) const { return root + "usr/bin/" + program; }
	// Runs a packaged program; its exit code, and what it printed in `out`.
	int run(const std::string& program, const std::vector<std::string>& args, std::string& out) const
	{
		int rc = wait_program(start_program(bin(program), args, box.path("out.txt")), 60);
		out = box.read("out.txt");
		return rc;
	}

	sandbox_class box;
	std::string root = box.path("root/");
	std::string deb;
};

// The package names of a Depends field: every alternative, without versions.
std::set<std::string> depended_packages(const std::string& depends)
{
	std::set<std::string> names;
	std::string word;
	std::istringstream in(depends);
	while (std::getline(in, word, ',')) {
		std::istringstream alternatives(word);
		for (std::string alt; std::getline(alternatives, alt, '|');) {
			std::istringstream words(alt);
			std::string name;
			words >> name;
			names.insert(name);
		}
	}
	return names;
}

// The packages that hold a shared library of this machine's multiarch folder ("x86_64-linux-gnu").
std::set<std::string> owners_of(const std::string& library, const std::string& multiarch)
{
	std::set<std::string> owners;
	// "libgl1:amd64: /usr/lib/x86_64-linux-gnu/libGL.so.1"; the pattern finds it under /lib or /usr/lib
	for (const std::string& line : lines_of(shell_output("dpkg -S " + shell_quote("*/" + multiarch + "/" + library) + " 2>/dev/null"))) {
		std::istringstream names(line.substr(0, line.find(": ")));
		for (std::string name; std::getline(names, name, ',');)
			owners.insert(trimmed(name.substr(0, name.find(':'))));
	}
	return owners;
}

TEST_F(package_test, depends_on_the_package_of_every_library_the_programs_load)
{
	std::set<std::string> depends = depended_packages(field("Depends"));
	std::string libc = shell_output("ldd " + shell_quote(bin("velmora-mkdisc")) + " | sed -n 's/.*libc\\.so\\.6 => \\([^ ]*\\).*/\\1/p'");
	std::string multiarch = fs::path(trimmed(libc)).parent_path().filename().string();
	ASSERT_FALSE(multiarch.empty()) << libc;

	// SDL opens the OpenGL library itself: GLX on X11, EGL on Wayland and without a display.
	std::set<std::string> libraries = {"libGL.so.1", "libEGL.so.1"};
	for (const char* program : programs) {
		std::string needed = shell_output("readelf -d " + shell_quote(bin(program)) + " | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'");
		for (const std::string& library : lines_of(needed)) libraries.insert(library);
	}
	EXPECT_GT(libraries.size(), 10u);
	for (const std::string& library : libraries) {
		std::set<std::string> owners = owners_of(library, multiarch);
		ASSERT_FALSE(owners.empty()) << library << " belongs to no installed package";
		bool covered = false;
		for (const std::string& owner : owners) covered = covered || depends.count(owner);
		EXPECT_TRUE(covered) << library << " (from " << *owners.begin() << ") is missing in Depends: " << field("Depends");
	}
}

TEST_F(package_test, control_fields_fit_the_machine_and_name_the_folder_picker)
{
	EXPECT_EQ(field("Package"), "velmora-installer");
	EXPECT_EQ(field("Architecture"), trimmed(shell_output("dpkg --print-architecture")));
	EXPECT_NE(field("Recommends").find("zenity | kdialog"), std::string::npos) << field("Recommends");
	EXPECT_NE(field("Description").find("zenity"), std::string::npos);
	// The package's files, all under /usr, are exactly what was unpacked.
	for (const std::string& line : lines_of(shell_output("dpkg-deb -c " + shell_quote(deb)))) {
		std::string path = line.substr(line.find("./") + 2);
		EXPECT_EQ(path.rfind("usr/", 0), 0u) << path;
		EXPECT_TRUE(fs::exists(root + path)) << path;
	}
}

TEST_F(package_test, programs_run_from_the_unpacked_root)
{
	struct case_struct {
		const char* program;
		std::vector<std::string> args;
		int exit_code;
		const char* prints;
	};
	const case_struct cases[] = {
		{"velmora-installer", {"--help"}, 0, "Usage: "},
		{"velmora-updater", {"--help"}, 0, "Usage: "},
		{"velmora-mkdisc", {"--help"}, 0, "Usage: velmora-mkdisc --name NAME"},
		{"velmora-mkdisc", {"disc"}, 2, "velmora-mkdisc: --name is missing\n"},
	};
	for (const case_struct& c : cases) {
		std::string out;
		EXPECT_EQ(run(c.program, c.args, out), c.exit_code) << c.program << " " << c.args[0] << "\n" << out;
		EXPECT_NE(out.find(c.prints), std::string::npos) << c.program << " " << c.args[0] << "\n" << out;
	}
}

// A packaged program's folder is the system's, not an installation's: its log goes to the user's state
// folder (the administrator's: the system's log folder), never beside the program.
TEST_F(package_test, the_packaged_updater_writes_no_log_beside_itself)
{
	std::string out;
	run("velmora-updater", {"--unattended", "--servers=" + box.path("no-servers.txt"), box.path("dest")}, out);
	EXPECT_FALSE(box.exists("root/usr/bin/Log.txt")) << out;
	const std::string log = getuid() == 0 ? "/var/log/velmora/Log.txt" : box.path("home/.local/state/velmora/Log.txt");
	EXPECT_NE(shell_output("cat " + shell_quote(log)).find(root + "usr/bin/"), std::string::npos) << log;
}

// Programs built before they took --version start their window instead; their usage text does not list it.
TEST_F(package_test, version_and_usage_lines_name_the_program_and_match_the_package)
{
	std::string out;
	run("velmora-installer", {"--help"}, out);
	if (out.find("--version") == std::string::npos) GTEST_SKIP() << "these programs do not take --version";
	// The fingerprint of the key built in: the SHA-256 of the raw Ed25519 key, the last 32 bytes of its DER form.
	std::string fingerprint = shell_output("openssl pkey -pubin -in " + shell_quote(std::string(VELMORA_BUILD_KEY) + ".pub") +
	                                       " -outform DER | tail -c 32 | sha256sum").substr(0, 64);
	for (const std::string program : {"velmora-installer", "velmora-updater"}) {
		ASSERT_EQ(run(program, {"--version"}, out), 0) << out;
		EXPECT_EQ(out, program + " Velmora 9.00 Beta-25\nTrusted key (SHA-256 of the public key built in): " + fingerprint + "\n");
		ASSERT_EQ(run(program, {"--help"}, out), 0) << out;
		EXPECT_EQ(out.rfind("Usage: " + program + " [options] [--] [DESTINATION]\n", 0), 0u) << out;
	}
	// "Velmora 9.00 Beta-25" is packaged as 9.00~beta25, which sorts before the release 9.00.
	EXPECT_EQ(field("Version"), "9.00~beta25");
	EXPECT_EQ(run_shell("dpkg --compare-versions " + field("Version") + " lt 9.00"), 0);
}

TEST_F(package_test, packaged_tool_authors_a_disc_that_the_packaged_installer_installs)
{
	box.write("release/Resources/a.txt", "alpha");
	box.write("release/Global Scenery/+40-120/t.dsf", "tile");
	std::string out;
	// signed with the key of the build that was packaged, which the packaged programs trust
	ASSERT_EQ(run("velmora-mkdisc", {"--name", "Velmora 9.00", "--release", "900=" + box.path("release"), "--sign", VELMORA_BUILD_KEY,
	                                 box.path("disc")},
	              out),
	          0)
		<< out;
	std::string dest = box.path("Velmora 9.00/");
	ASSERT_EQ(run("velmora-installer", {"--unattended", "--accept_eula", "--media=" + box.path("disc"), dest}, out), 0) << out;
	EXPECT_NE(out.find("Installation Complete!\n"), std::string::npos) << out;
	EXPECT_EQ(box.read("Velmora 9.00/Resources/a.txt"), "alpha");
	EXPECT_EQ(box.read("Velmora 9.00/Global Scenery/+40-120/t.dsf"), "tile");
}

// What bash completes for `line` (the cursor at its end) with the packaged completion of its program, in
// the folder `cwd`, sorted; `breaks` is readline's COMP_WORDBREAKS.
std::vector<std::string> completions(const std::string& root, const std::string& cwd, const std::string& line,
                                     const std::string& breaks)
{
	std::string program = line.substr(0, line.find(' '));
	std::string script = "source " + shell_quote(root + "usr/share/bash-completion/completions/" + program) +
	                     " && cd " + shell_quote(cwd) + " && COMP_LINE=" + shell_quote(line) +
	                     " && COMP_POINT=${#COMP_LINE} && COMP_WORDBREAKS=" + shell_quote(breaks) +
	                     " && set -- $(complete -p " + program + ") && \"$3\" 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
	return lines_of(shell_output("bash --norc -c " + shell_quote(script)));
}

TEST_F(package_test, bash_completes_options_values_and_folders)
{
	box.write("work/dir one/x", "");
	box.write("work/dir two/x", "");
	box.write("work/mirrors.txt", "");
	const std::string with_equals = " \t\n\"'><=;|&(:", without_equals = " \t\n";
	struct case_struct {
		std::string line, breaks;
		std::vector<std::string> words;
	};
	const case_struct cases[] = {
		{"velmora-installer --mo", with_equals, {"--modified="}},
		{"velmora-installer --modified=o", with_equals, {"overwrite"}},
		{"velmora-installer --modified=o", without_equals, {"--modified=overwrite"}},
		{"velmora-installer --progress=", with_equals, {"json"}},
		{"velmora-installer --media=d", with_equals, {"dir one", "dir two"}},
		{"velmora-installer --media=d", without_equals, {"--media=dir one", "--media=dir two"}},
		{"velmora-installer --se", with_equals, {}},
		{"velmora-installer ", with_equals, {"dir one", "dir two"}},
		{"velmora-installer -- --", with_equals, {}},
		{"velmora-installer -- dir", with_equals, {"dir one", "dir two"}},
		{"velmora-updater --se", with_equals, {"--servers="}},
		{"velmora-updater --servers=m", with_equals, {"mirrors.txt"}},
		{"velmora-updater --me", with_equals, {}},
		{"velmora-updater --retries=", with_equals, {}},
		{"velmora-mkdisc --re", with_equals, {"--release"}},
		{"velmora-mkdisc --release 900=dir", with_equals, {"dir one", "dir two"}},
		{"velmora-mkdisc --name ", with_equals, {}},
		{"velmora-mkdisc --os 2=*", with_equals, {}},
	};
	for (const case_struct& c : cases)
		EXPECT_EQ(completions(root, box.path("work"), c.line, c.breaks), c.words) << "'" << c.line << "'";
}

// The option names bash offers for a program, as they are written in its man page.
std::vector<std::string> offered_options(const std::string& root, const std::string& cwd, const std::string& program)
{
	std::vector<std::string> options;
	for (std::string word : completions(root, cwd, program + " -", " \t\n")) {
		if (word.back() == '=' || word.back() == ':') word.pop_back();
		if (word != "--") options.push_back(word);
	}
	return options;
}

TEST_F(package_test, man_pages_render_cleanly_and_document_every_completed_option)
{
	for (const char* program : programs) {
		std::string page = root + "usr/share/man/man1/" + program + ".1.gz";
		ASSERT_TRUE(fs::exists(page)) << page;
		EXPECT_EQ(shell_output("zcat " + shell_quote(page) + " | groff -man -Tutf8 -ww -z 2>&1"), "") << page;
		std::string text = shell_output("LC_ALL=C MANWIDTH=200 man -l " + shell_quote(page) + " 2>&1");
		EXPECT_NE(text.find(std::string("NAME\n       ") + program + " - "), std::string::npos) << text;
		std::vector<std::string> options = offered_options(root, box.root, program);
		EXPECT_GT(options.size(), 3u) << program;
		for (const std::string& option : options) EXPECT_NE(text.find(option), std::string::npos) << program << ": " << option;
	}
}

// Width and height from a PNG file's header.
std::pair<int, int> png_size(const std::string& path)
{
	std::string head = read_file(path).substr(0, 24);
	auto word = [&](size_t at) {
		return int((unsigned char)head[at]) << 24 | int((unsigned char)head[at + 1]) << 16 |
		       int((unsigned char)head[at + 2]) << 8 | int((unsigned char)head[at + 3]);
	};
	return head.size() == 24 ? std::pair{word(16), word(20)} : std::pair{0, 0};
}

// The value of a key of a desktop entry's main group.
std::string entry_value(const std::string& entry, const std::string& key)
{
	for (const std::string& line : lines_of(entry))
		if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
	return "";
}

TEST_F(package_test, desktop_entries_validate_and_point_at_packaged_files)
{
	bool validator = run_shell("command -v desktop-file-validate >/dev/null") == 0;
	int entries = 0;
	for (const auto& file : fs::directory_iterator(root + "usr/share/applications")) {
		std::string path = file.path().string(), entry = read_file(path);
		++entries;
		if (validator) {
			EXPECT_EQ(shell_output("desktop-file-validate " + shell_quote(path) + " 2>&1"), "") << path;
		}
		std::string exec = entry_value(entry, "Exec");
		std::string command = exec.substr(0, exec.find(' '));
		EXPECT_EQ(access(bin(command).c_str(), X_OK), 0) << path << ": " << exec;
		std::string icon = entry_value(entry, "Icon");
		int found = 0;
		for (const auto& size : fs::directory_iterator(root + "usr/share/icons/hicolor")) {
			std::string png = size.path().string() + "/apps/" + icon + ".png";
			if (!fs::exists(png)) continue;
			++found;
			auto [w, h] = png_size(png);
			EXPECT_EQ(size.path().filename().string(), std::to_string(w) + "x" + std::to_string(h)) << png;
		}
		EXPECT_GT(found, 0) << path << ": no icon " << icon;
	}
	EXPECT_EQ(entries, 2);
}

} // namespace
