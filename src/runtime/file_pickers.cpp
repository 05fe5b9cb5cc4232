/*
 * Runs the platform's open, save or folder dialog from a starting path built out of the default
 * folder. On confirmation it copies the chosen path into the caller's buffer.
 */
#include "runtime/file_pickers.h"

#include <cstring>
#include <string>

#include "platform/sys_dialog.h"
#include "runtime/diag_log.h"

static const size_t out_capacity = 512;

bool GetFilePathFromUser(int inType, const char* inPrompt, const char*, int, const char* inDefaultDir,
                         char* outFileName)
{
	// Types outside 0..2 are turned down before outFileName is touched.
	if (inType < 0 || inType > 2) return false;
	std::string start = inDefaultDir ? inDefaultDir : "";
	// For open, the buffer is cleared first, so it holds an empty string unless a choice is copied
	// in.
	if (inType == sys_dialog_open) outFileName[0] = 0;
	// The folder gets a trailing '/' so that a proposed save name joins it as a file:
	// "/home/u/docs" and "a.txt" give "/home/u/docs/a.txt".
	if (inType != sys_dialog_folder && !start.empty() && start.back() != '/') start += '/';
	if (inType == sys_dialog_save) start += outFileName;
	std::string chosen;
	sys_dialog_result r = sys_run_dialog(inType, inPrompt ? inPrompt : "", start, chosen);
	if (r == sys_dialog_unavailable) {
		diag_log << "No file dialog: neither zenity nor kdialog could be run.\n";
		return false;
	}
	if (r == sys_dialog_cancelled) return false;
	if (inType == sys_dialog_folder && chosen.back() != '/') chosen += '/';
	// A choice too long for the caller is turned down, not fatal: the user can choose again.
	if (chosen.size() >= out_capacity) {
		diag_log << "The chosen path is too long: " << chosen << "\n";
		return false;
	}
	// The copy includes the terminating null.
	memcpy(outFileName, chosen.c_str(), chosen.size() + 1);
	return true;
}
