#include "installer/core/part_cache.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "io/files.h"
#include "io/md5.h"
#include "platform/sys_files.h"
#include "platform/sys_lock.h"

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
	uint64_t size = 0;
	int handle = sys_try_lock(path, false, size);
	if (handle < 0) return false;
	drop(path);
	sys_release_lock(handle);
	return true;
}

// Parts that no run finishes (their file left the distribution, their server went away) would stay
// for ever: the first claim of a run removes those untouched for part_keep_days that no run holds,
// then the oldest others until all of them together are within part_cache_cap bytes.
static void sweep_old_parts(const std::string& folder)
{
	static bool swept = false;
	if (swept) return;
	swept = true;
	const int64_t oldest = (int64_t(time(nullptr)) - int64_t(part_keep_days) * 24 * 3600) * 1000000000;
	std::vector<std::pair<int64_t, std::string>> kept;
	std::map<std::string, uint64_t> sizes;
	long long total = 0;
	// Read without following links: nothing in the cache is reached through one.
	sys_tree_class cache;
	sys_folder_class opened;
	std::vector<std::string> names;
	if (cache.open(folder) || cache.open_folder("", opened) || opened.list(names)) return;
	for (const std::string& name : names) {
		sys_status_struct st, file;
		if (!is_part_name(name) || opened.status(name, st) || st.kind != sys_kind::file) continue;
		std::string path = folder + name;
		if (name.ends_with(".valid")) {
			if (st.mtime_ns < oldest && opened.status(name.substr(0, name.size() - 6), file) == 0 && file.kind == sys_kind::missing)
				delete_file(path);
			continue;
		}
		if (st.mtime_ns < oldest && drop_unheld(path)) continue;
		kept.emplace_back(st.mtime_ns, path);
		sizes[path] = st.size;
		total += st.size;
	}
	std::sort(kept.begin(), kept.end());
	for (const auto& [mtime, path] : kept) {
		if (total <= part_cache_cap) break;
		if (drop_unheld(path)) total -= sizes[path];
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
	std::filesystem::create_directories(utf8_path(folder), ec);
	sweep_old_parts(folder);
	digest_class key;
	std::string named = server + "\n" + src_path + "\n" + sig;
	if (key.update(named.data(), named.size()) != 0) return "";
	std::string part = folder + key.hex() + suffix;
	// Two runs on one machine may fetch the same file: the second one does without the cache.
	uint64_t size = 0;
	int fd = sys_try_lock(part, true, size);
	if (fd < 0) return "";
	resume.validator = read_validator(part);
	if (size > 0 && size < 0x7fffffff && !resume.validator.empty())
		resume.offset = int(size);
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
	sys_release_lock(p.lock_fd);
	p = part_struct();
}
