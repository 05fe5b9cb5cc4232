#include "installer/core/part_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "io/files.h"
#include "io/md5.h"
#include "platform/sys_files.h"

struct part_struct {
	std::string path;      // empty while the stream has no part
	int lock_fd = -1;
	bool continuable = false; // the answer was the file's, with a validator kept beside it
};
static part_struct parts[4];

static std::string cache_folder() { return sys_cache_folder() + "velmora/"; }

static std::string validator_path(const std::string& part) { return part + ".valid"; }

static std::string read_validator(const std::string& part)
{
	std::ifstream in(validator_path(part), std::ios::binary);
	std::string validator;
	std::getline(in, validator);
	return validator;
}

static void drop(const std::string& part)
{
	delete_file(part);
	delete_file(validator_path(part));
}

// A part's name: the 32 hex digits of its key, then its suffix, and ".valid" for its validator.
static bool is_part_name(const std::string& name)
{
	return name.size() > 33 && name[32] == '.' &&
	       std::all_of(name.begin(), name.begin() + 32, [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

// Drops a part that no run holds; false when one does.
static bool drop_unheld(const std::string& path)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0) return false;
	bool unheld = flock(fd, LOCK_EX | LOCK_NB) == 0;
	if (unheld) drop(path);
	close(fd);
	return unheld;
}

// Parts that no run finishes (their file left the distribution, their server went away) would stay
// for ever: the first claim of a run removes those untouched for part_keep_days that no run holds,
// then the oldest others until all of them together are within part_cache_cap bytes.
static void sweep_old_parts(const std::string& folder)
{
	static bool swept = false;
	if (swept) return;
	swept = true;
	time_t oldest = time(nullptr) - time_t(part_keep_days) * 24 * 3600;
	std::vector<std::pair<time_t, std::string>> kept;
	long long total = 0;
	std::error_code ec;
	for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
		std::string path = entry.path().string(), name = entry.path().filename().string();
		struct stat st;
		if (!is_part_name(name) || lstat(path.c_str(), &st) != 0) continue;
		if (name.ends_with(".valid")) {
			if (st.st_mtime < oldest && access(path.substr(0, path.size() - 6).c_str(), F_OK) != 0) delete_file(path);
			continue;
		}
		if (st.st_mtime < oldest && drop_unheld(path)) continue;
		kept.emplace_back(st.st_mtime, path);
		total += st.st_size;
	}
	std::sort(kept.begin(), kept.end());
	for (const auto& [mtime, path] : kept) {
		if (total <= part_cache_cap) break;
		struct stat st;
		if (lstat(path.c_str(), &st) == 0 && drop_unheld(path)) total -= st.st_size;
	}
}

std::string part_claim(int k, const std::string& server, const std::string& src_path, const std::string& sig,
                       const std::string& suffix, http_resume_struct& resume)
{
	resume = http_resume_struct();
	part_release(k, false);
	std::string folder = cache_folder();
	if (!users_own_place(folder, "the cache of downloads")) return "";
	std::error_code ec;
	std::filesystem::create_directories(folder, ec);
	sweep_old_parts(folder);
	digest_class key;
	std::string named = server + "\n" + src_path + "\n" + sig;
	if (key.update(named.data(), named.size()) != 0) return "";
	std::string part = folder + key.hex() + suffix;
	// Two runs on one machine may fetch the same file: the second one does without the cache.
	int fd = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0) return "";
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		close(fd);
		return "";
	}
	struct stat st;
	resume.validator = read_validator(part);
	if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < 0x7fffffff && !resume.validator.empty())
		resume.offset = int(st.st_size);
	else
		resume.validator.clear();
	parts[k] = {part, fd, false};
	return part;
}

void part_note_answer(int k, const down_class& d)
{
	part_struct& p = parts[k];
	if (p.path.empty() || p.continuable || !d.mGotWholeHeader || d.mFileErr) return;
	if (d.mResponseNum != 200 && d.mResponseNum != 206) return;
	auto etag = d.mFields.find("ETag");
	auto modified = d.mFields.find("Last-Modified");
	// If-Range takes a strong ETag only; a weak one leaves the date.
	std::string validator = etag != d.mFields.end() && etag->second.rfind("W/", 0) != 0 ? etag->second
	                        : modified != d.mFields.end()                               ? modified->second
	                                                                                    : "";
	// A resumed answer keeps the validator it was asked with.
	if (d.mResponseNum == 206) validator = read_validator(p.path);
	if (validator.empty()) return;
	std::ofstream out(validator_path(p.path), std::ios::binary | std::ios::trunc);
	out << validator << "\n";
	out.close();
	p.continuable = bool(out);
}

void part_release(int k, bool complete)
{
	part_struct& p = parts[k];
	if (p.path.empty()) return;
	if (complete) delete_file(validator_path(p.path));
	else if (!p.continuable) drop(p.path);
	close(p.lock_fd);
	p = part_struct();
}
