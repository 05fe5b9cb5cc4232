#include "support/alert_source.h"

#include <fstream>
#include <vector>

std::string alert_source_of(const std::string& source, const std::string& text)
{
	std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + source);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);) lines.push_back(line);
	for (size_t i = 0; i < lines.size(); ++i) {
		if (lines[i].find(text) == std::string::npos) continue;
		size_t call = i;
		while (call > 0 && lines[call].find("raise_alert(") == std::string::npos && lines[call].find("exce_class(") == std::string::npos)
			--call;
		std::string unit = source.substr(source.find_last_of('/') + 1);
		unit = unit.substr(0, unit.find('.'));
		return "(" + unit + " line " + std::to_string(call + 1) + ")";
	}
	return "";
}
