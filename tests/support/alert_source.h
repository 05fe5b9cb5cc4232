#pragma once
// Where an alert of the program's source is raised, as the alert shows it: "(unit line N)".
#include <string>

// The place of the alert call whose lines include `text`, in `source` (a path under the source tree,
// e.g. "src/io/files.cpp"): the line that begins the call (of raise_alert, or of the record a worker
// hands over). Empty when the text is not found.
std::string alert_source_of(const std::string& source, const std::string& text);
