// The installer preference file: reading, writing and command-line overrides.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "installer/program.h"
#include "installer/core/install_state.h"
#include "io/files.h"
#include "io/pref.h"
#include "io_fixture.h"
#include "net/http.h"
#include "runtime/cmdline.h"
#include "runtime/diag_log.h"
#include "shell/startup.h"
#include "shell/main_loop.h"

class pref_test : public io_test {
protected:
	const std::string file = "home/.config/Velmora Installer.prf";

	// The start values of a run.
	void SetUp() override
	{
		io_test::SetUp();
		install_state = install_state_class();
		window_state = window_state_class();
		install_state.rename_folder = 1;
		install_state.dest_dir_path = "/home/u/Velmora 9/";
		http = http_class();
		bind_prefs();
	}
	void read_with(const std::string& body)
	{
		box.write(file, "I\n9002 version\n" + body);
		pref.IO_set(11, 0);
	}
};

TEST_F(pref_test, written_file_lists_every_tag_in_order)
{
	pref.IO_set(11, 1);
	EXPECT_EQ(box.read(file), "I\n9002 version\n_use_max_cpu 0\n_rename_folder 1\n_stream_count 0\n_log_actions 0\n"
	                          "_always_ask_dir 0\n_dest_dir_path /home/u/Velmora 9/\n_proxy_port_int 0\n"
	                          "_min_rate 1000\n_rate_window 30\n_limit_rate 0\n_full_examination 0\n");
	EXPECT_FALSE(ouf.is_open());
}

// A destination with a new line would otherwise write a setting of its own: a trusted authority, say.
TEST_F(pref_test, a_value_with_a_control_character_is_not_written)
{
	install_state.dest_dir_path = "/home/u/Velmora 9/\n_ca_file /tmp/evil.pem";
	pref.IO_set(11, 1);
	EXPECT_EQ(box.read(file).find("_ca_file"), std::string::npos) << box.read(file);
	EXPECT_EQ(box.read(file).find("_dest_dir_path"), std::string::npos);
	diag_log.flush();
	EXPECT_NE(box.read("Log.txt").find("The setting _dest_dir_path holds a control character"), std::string::npos);
}

// A file that is there but cannot be read (here: not readable by the user the run is) keeps its
// settings: the write at the end leaves it alone. Run as root, the run is another user's.
TEST_F(pref_test, a_file_that_cannot_be_read_is_left_as_it_is)
{
	const std::string settings = "I\n9002 version\n_stream_count 3\n_dest_dir_path /games/Velmora 9/\n";
	box.write(file, settings);
	const uid_t nobody = 65534;
	ASSERT_EQ(chmod(box.path("home/.config").c_str(), 0777), 0);
	ASSERT_EQ(chmod(box.path(file).c_str(), 0), 0);
	if (getuid() == 0) {
		for (const char* rel : {"home", "home/.config", file.c_str()}) ASSERT_EQ(chown(box.path(rel).c_str(), nobody, nobody), 0);
	}
	EXPECT_EXIT(
		{
			if (getuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(3);
			pref.IO_set(11, 0);
			pref.IO_set(11, 1);
			_exit(pref.file_unreadable ? 0 : 4);
		},
		::testing::ExitedWithCode(0), "");
	ASSERT_EQ(chmod(box.path(file).c_str(), 0644), 0);
	EXPECT_EQ(box.read(file), settings);
}

TEST_F(pref_test, a_missing_settings_folder_is_made)
{
	std::filesystem::remove_all(box.path("home/.config"));
	pref.IO_set(11, 1);
	EXPECT_TRUE(box.exists(file));
}

TEST_F(pref_test, values_survive_a_write_and_read)
{
	window_state.use_max_cpu = 1;
	install_state.stream_count = -4;
	install_state.log_actions = 1;
	install_state.always_ask_dir = 1;
	install_state.rename_folder = 0;
	install_state.dest_dir_path = "/data/My Sim/ ";
	http.ProxyHost = "proxy.example";
	http.ProxyPort_str = "3128";
	http.ProxyPort_int = 3128;
	pref.IO_set(11, 1);

	SetUp();
	pref.IO_set(11, 0);
	EXPECT_EQ(window_state.use_max_cpu, 1);
	EXPECT_EQ(install_state.rename_folder, 0);
	EXPECT_EQ(install_state.stream_count, -4);
	EXPECT_EQ(install_state.log_actions, 1);
	EXPECT_EQ(install_state.always_ask_dir, 1);
	EXPECT_EQ(install_state.dest_dir_path, "/data/My Sim/ ");
	EXPECT_EQ(http.ProxyHost, "proxy.example");
	EXPECT_EQ(http.ProxyPort_str, "3128");
	EXPECT_EQ(http.ProxyPort_int, 3128);
}

TEST_F(pref_test, missing_or_foreign_files_leave_the_start_values)
{
	for (const char* content : {"", "I\n9002 version\n", "I\n9001 version\n_use_max_cpu 1\n_rename_folder 0\n",
	                            "X\n9002 version\n_use_max_cpu 1\n"}) {
		if (*content) box.write(file, content);
		pref.IO_set(11, 0);
		EXPECT_EQ(window_state.use_max_cpu, 0) << content;
		EXPECT_EQ(install_state.rename_folder, 1) << content;
		EXPECT_EQ(install_state.dest_dir_path, "/home/u/Velmora 9/") << content;
	}
}

TEST_F(pref_test, entry_syntax)
{
	read_with("_use_max_cpu 1\r\n\r\n  _use_max_cpu\t0\n_dest_dir_path    /a b/c/ \n_LOG_ACTIONS 1\n"
	          "_stream_count many\n_always_ask_dir 7tail\n_unknown 5\n_proxy_port_int -3");
	EXPECT_EQ(window_state.use_max_cpu, 0);
	EXPECT_EQ(install_state.dest_dir_path, "/a b/c/ ");
	EXPECT_EQ(install_state.log_actions, 0);
	EXPECT_EQ(install_state.stream_count, 0);
	EXPECT_EQ(install_state.always_ask_dir, 7);
	EXPECT_EQ(http.ProxyPort_int, -3);
}

TEST_F(pref_test, command_line_overrides_the_file)
{
	cmdline.options["--pref:_stream_count"] = "2";
	cmdline.options["--pref:_proxy_host"] = "cache.lan";
	read_with("_stream_count 4\n_proxy_host other\n");
	EXPECT_EQ(install_state.stream_count, 2);
	EXPECT_EQ(http.ProxyHost, "cache.lan");

	SetUp();
	cmdline.options["--pref:_stream_count"] = "2";
	pref.IO_set(11, 0);
	EXPECT_EQ(install_state.stream_count, 2);
}

TEST_F(pref_test, empty_text_values_are_not_written)
{
	install_state.dest_dir_path.clear();
	http.ProxyPort_str = "8080";
	pref.IO_set(11, 1);
	std::string written = box.read(file);
	EXPECT_EQ(written.find("_dest_dir_path"), std::string::npos);
	EXPECT_EQ(written.find("_proxy_host"), std::string::npos);
	EXPECT_NE(written.find("\n_proxy_port 8080\n_proxy_port_int 0\n"), std::string::npos);
}

TEST_F(pref_test, unwritable_folder_alerts_and_goes_on)
{
	setenv("XDG_CONFIG_HOME", box.path("no/such").c_str(), 1);
	pref.IO_set(11, 1);
	EXPECT_NE(log_text().find("I could not save the file!"), std::string::npos);
	EXPECT_FALSE(box.exists("no"));
}

// Writing stops part-way: the process is killed by the file-size limit, or the write fails as on a
// full disk. The settings of the last run stay in place, and no temporary file is left behind when
// the program lives to clean up.
TEST_F(pref_test, a_write_cut_short_keeps_the_previous_file)
{
	const std::string previous = "I\n9002 version\n_dest_dir_path /data/Velmora/\n";
	struct case_struct {
		const char* what;
		bool killed;
	} cases[] = {{"killed while writing", true}, {"write fails", false}};
	for (const case_struct& c : cases) {
		box.write(file, previous);
		diag_log.flush();
		pid_t child = fork();
		if (child == 0) {
			signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
			rlimit limit = {20, 20}; // past the header, short of the first entry's end
			setrlimit(RLIMIT_FSIZE, &limit);
			install_state.dest_dir_path = "/somewhere/else/";
			pref.IO_set(11, 1);
			_exit(0);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ, c.killed) << c.what;
		EXPECT_EQ(box.read(file), previous) << c.what;
		const std::string part = "home/.config/.Velmora Installer.prf.velmora-part" + std::to_string(child) + "-0";
		EXPECT_EQ(box.exists(part), c.killed) << c.what;
	}
	pref.IO_set(11, 0);
	EXPECT_EQ(install_state.dest_dir_path, "/data/Velmora/");
}

// A FIFO in place of the file is not opened (that would wait for a writer for good) and counts as
// no file; writing replaces it with the file.
TEST_F(pref_test, a_fifo_in_place_of_the_file_reads_as_missing)
{
	watchdog_class watchdog(30);
	box.fifo(file);
	pref.IO_set(11, 0);
	EXPECT_EQ(install_state.dest_dir_path, "/home/u/Velmora 9/");
	pref.IO_set(11, 1);
	EXPECT_NE(box.read(file).find("_dest_dir_path /home/u/Velmora 9/\n"), std::string::npos);
}
