#pragma once
// A temporary folder standing in for the user's world: HOME, XDG_CONFIG_HOME, XDG_DESKTOP_DIR,
// XDG_STATE_HOME, XDG_CACHE_HOME and TMPDIR point inside it for the life of the object, and it is removed afterwards.
// On Windows (the suite runs under Wine) the folder is on drive Z:, so that the Linux tools the tests run
// through run_shell reach it under its Unix path; the user's folders stay the system's own.
#include <string>

#ifdef _WIN32
#include <cstdlib>
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

class sandbox_class {
public:
	sandbox_class();
	~sandbox_class();
	sandbox_class(const sandbox_class&) = delete;
	sandbox_class& operator=(const sandbox_class&) = delete;

	std::string root; // ends with '/'
	std::string path(const std::string& rel) const { return root + rel; }
	void write(const std::string& rel, const std::string& content) const; // makes the folders above
	std::string read(const std::string& rel) const;                       // empty when missing
	bool exists(const std::string& rel) const;
	void fifo(const std::string& rel) const; // a FIFO in place of any file there; makes the folders above (not on Windows)

private:
	bool borrowed = false; // the folder of the process that started this one, left to it
};

// Ends the test program (SIGALRM) when the test is still running after `seconds`: for code that
// could otherwise wait for good, such as an open of a FIFO.
class watchdog_class {
public:
	explicit watchdog_class(unsigned seconds);
	~watchdog_class();
	watchdog_class(const watchdog_class&) = delete;
	watchdog_class& operator=(const watchdog_class&) = delete;

private:
	void* timer = nullptr; // Windows has no SIGALRM: a timer of the system's thread pool ends the program
};

// A new empty folder `stem` + six characters under the temporary folder (on Windows, Z:'s /tmp); no
// trailing '/'.
std::string make_temp_folder(const std::string& stem);

// The whole content of a file; empty when it is missing.
std::string read_file(const std::string& path);

// Runs a shell command and returns its exit status (-1 when it could not run). On Windows the command
// goes to the machine's /bin/sh (Wine runs Unix programs), with every Z: path in it written as the Unix
// path it is.
int run_shell(const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string shell_output(const std::string& command);
// Quotes a word for the shell.
std::string shell_quote(const std::string& s);

// The tests' windows without a display: on Linux offscreen (message boxes go to standard error); under
// Wine, whose desktop is the suite's X server, on that desktop.
void leave_the_display();
