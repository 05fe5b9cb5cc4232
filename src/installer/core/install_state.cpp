/*
 * Defines the one run-state object and the name shown before any directory file is read, and turns
 * step and stage values into the names the log uses; the setters log only real changes, old name
 * first.
 */
#include "installer/core/install_state.h"

#include "runtime/diag_log.h"

install_state_class install_state;
const std::string no_install_name = "Not Yet Scanned";

const char* install_step_name(install_step step)
{
	static const char* const names[] = {"ready", "installing", "finished"};
	// The enum's value indexes the table, so these names must stay in the enum's order.
	return names[int(step)];
}

const char* directory_stage_name(directory_stage stage)
{
	static const char* const names[] = {"searching", "extracted", "unreadable", "compared"};
	return names[int(stage)];
}

void install_state_class::set_step(install_step step)
{
	if (step != current_step)
		diag_log << "Installer step: " << install_step_name(current_step) << " -> " << install_step_name(step) << "\n";
	current_step = step;
}

void install_state_class::set_stage(directory_stage stage)
{
	if (stage != current_stage)
		diag_log << "Directory file: " << directory_stage_name(current_stage) << " -> " << directory_stage_name(stage) << "\n";
	current_stage = stage;
}
