/*
 * Keeps the last report of each stage, passes it to whatever the driver registered, and asks that
 * driver whether to stop.
 */
#include "installer/core/progress.h"

#include <algorithm>

#include "installer/core/choose.h"

dir_progress_struct dir_progress[2];
install_progress_struct install_progress;

void dir_progress_bar(float d1, float d, float d2, int stage, const std::string& message1,
                      const std::string& rel_path_exp)
{
	dir_progress_struct& p = dir_progress[stage != 0];
	// Maps d onto 0.04 to 1: d1=0, d=50, d2=100 gives 0.52, the value also used when d1 equals d2,
	// where the division would be by zero.
	p.fill = d1 == d2 ? 0.52f : std::clamp(0.04f + 0.96f * (d - d1) / (d2 - d1), 0.04f, 1.0f);
	p.message1 = message1;
	p.message2 = stage == 0 ? "Currently SCANNING the directory text file." : examining_text();
	p.rel_path_exp = rel_path_exp;
	++p.shown;
	if (install_progress.show) install_progress.show(stage != 0, p);
}

bool install_stop_requested() { return install_progress.stop_requested && install_progress.stop_requested(); }
