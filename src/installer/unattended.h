#pragma once
#include <string>
// Installing with nobody at the screen (--unattended): the installer answers its own questions, presses
// Install itself, prints its progress on standard output and ends with an exit code that says how it went.

enum {
	unattended_installed = 0,   // installed, or already installed
	unattended_failed = 1,      // a file failed to install, or a fatal alert
	unattended_no_disc = 2,     // no readable install disc within 10 seconds
	unattended_no_space = 3,    // not enough disk space
	unattended_no_licence = 4,  // the licence was not accepted (--accept_eula)
	unattended_gave_up = 5,     // no server delivered some files in the rounds allowed (--retries)
	unattended_interrupted = 6, // the installation was stopped (a signal, or the window closed)
	unattended_busy = 7,        // another run holds this destination
	unattended_differs = 8,     // --verify, --repair: files differ from the distribution
	unattended_refused_directory = 9, // every server's directory file was refused, round after round
};

// Takes over the run when the command line asks for it: --unattended, with --accept_eula and
// --modified=keep (the default) or --modified=overwrite; --verify (examine and report only) and
// --repair (report, then install what is outdated or missing) run the same way.
void unattended_start();
bool unattended_running();
// The exit code of the run: 0 when it is not unattended and nothing ended it early.
int unattended_exit_code();
// Ends the run early with `code`, in the window too.
void end_run(int code);
// How many rounds over the servers a file's download may fail before the run gives it up (--retries).
int unattended_retry_rounds();
// The program ends in the middle of an installation, attended or not: says how far it came on standard
// output and in the log, and ends with its code; returns what it said.
std::string unattended_stopped();
