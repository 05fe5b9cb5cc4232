#include "installer/core/directory_trust.h"

#include "io/directory_signature.h"
#include "runtime/cmdline.h"
#include "runtime/alert.h"
#include "trusted_key.h"

std::string trusted_key_path;

// The file that names the key: the command line before the preference.
static std::string key_file()
{
	std::string given = cmdline.get_option("--trusted-key");
	return given.empty() ? trusted_key_path : given;
}

bool trust_configured() { return !key_file().empty() || *built_in_trusted_key; }

std::string directory_trust_problem(const std::string& marker_path, const std::string& zip_path, const std::string& sig_path)
{
	if (!trust_configured()) return "";
	std::string key = built_in_trusted_key;
	if (!key_file().empty() && !dir_sig_read(key_file(), key)) return "the trusted key " + key_file() + " cannot be read";
	return dir_sig_problem(key, marker_path, zip_path, sig_path);
}

bool disc_directory_trusted(const std::string& disc_path, const std::string& zip_path)
{
	std::string folder = zip_path.substr(0, zip_path.rfind('/') + 1);
	std::string problem = directory_trust_problem(disc_path + "dvd_version.txt", zip_path, folder + dir_sig_name);
	if (problem.empty()) return true;
	raise_alert(0, "The directory file of the disc at " + disc_path + " is not the publisher's: " + problem + ".",
	               "I install nothing from this disc.", "", "", t_exit);
	return false;
}
