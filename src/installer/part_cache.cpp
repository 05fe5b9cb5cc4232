/*
 * Keeps partly downloaded files in a per-user cache so that a broken download can resume.
 * part_claim names the part by the MD5 of server, path and signature and holds an exclusive lock
 * on it. It offers the part's size as the resume offset only when a validator file sits beside it.
 * part_note_answer saves the answer's validator, and part_release unlocks the part, keeping or
 * deleting it. Each stream's state sits in parts[k], so k must be 0 to 3.
 */
#include "installer/part_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "io/IO_UTILS.h"
#include "io/md5.h"
#include "platform/sys_files.h"

struct part_struct {
	std::string path;      // empty while the stream has no part
	int lock_fd = -1;
	bool continuable = false; // the answer was the file's, with a validator kept beside it
};
static part_struct parts[4];

static std::string cache_folder()
{
	const char* cache = getenv("XDG_CACHE_HOME");
	// An empty XDG_CACHE_HOME counts as unset.
	std::string folder = cache && *cache ? cache : sys_home_folder() + ".cache";
	if (folder.back() != '/') folder += '/';
	return folder + "velmora/";
}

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

std::string part_claim(int k, const std::string& server, const std::string& src_path, const std::string& sig,
                       const std::string& suffix, http_resume_struct& resume)
{
	resume = http_resume_struct();
	// Any part this stream still held is unlocked first; if it was not continuable it is deleted.
	part_release(k, false);
	std::string folder = cache_folder();
	std::error_code ec;
	std::filesystem::create_directories(folder, ec);
	md5_digest_class key;
	std::string named = server + "\n" + src_path + "\n" + sig;
	if (key.update(named.data(), named.size()) != 0) return "";
	std::string part = folder + key.hex() + suffix;
	// Two runs on one machine may fetch the same file: the second one does without the cache.
	int fd = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0) return "";
	if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
		close(fd);
		return "";
	}
	struct stat st;
	resume.validator = read_validator(part);
	// An offset is offered only for a non-empty part that fits an int and has a validator.
	// Otherwise the validator is cleared, so the request fetches the whole file.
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
	// A validator is written at most once per claim.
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
	// The part is kept after a failed release only if the validator was written without error.
	p.continuable = bool(out);
}

void part_release(int k, bool complete)
{
	part_struct& p = parts[k];
	if (p.path.empty()) return;
	// A complete part stays, but its validator goes, so it is never resumed.
	if (complete) delete_file(validator_path(p.path));
	else if (!p.continuable) drop(p.path);
	close(p.lock_fd);
	p = part_struct();
}
