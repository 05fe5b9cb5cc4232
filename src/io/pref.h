#pragma once
// The installer preference file: lines of a tag and a value, read at start-up and written at exit.
#include <map>
#include <string>
#include <vector>

// Reads or writes one preference file.
class scan_class {
public:
	// Reading (opr_typ 0) fills the map from the file, leaving it empty when the file is missing or
	// its header is wrong; writing (1) opens the shared output stream and writes the header.
	scan_class(const std::string& path, int opr_typ);

	// Writing: writes the entry and returns 0. Reading: 1 with `out` set when the command line
	// ("--pref:" + tag) or the file has the tag, else 0 with `out` untouched.
	int fetch_or_get(const std::string& value, std::string& out, const std::string& tag);
	// Writing: closes the shared output stream and puts the file in place of the old one, which
	// stays as it was when any write failed.
	void close_output();

	int opr_typ;
	std::map<std::string, std::string> prefs_map;
	bool unreadable = false; // reading: the file is there but could not be read

private:
	std::string target_path, part_path;
};

// One setting of the file: its tag and the variable that holds it, a number or a text.
struct pref_bind_struct {
	const char* tag;
	int* int_var;
	std::string* text_var;
};

class pref_class {
public:
	// The settings, in the order they are written; the program that owns them lists them here.
	std::vector<pref_bind_struct> binds;
	// Reads (write 0) or writes (write 1) preference file `which`; 11 is the installer's. A file that
	// exists but cannot be read is left as it is by the write that follows: its settings stay.
	static void IO_set(int which, int write);
	bool file_unreadable = false;
};

extern pref_class pref;
