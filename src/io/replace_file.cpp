#include "io/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "io/files.h"
#include "io/md5.h"

static const char part_marker[] = ".velmora-part";

std::string part_path_of(const std::string& target, int attempt)
{
	std::string folder, name;
	get_path_with_path(folder, target);
	get_file_with_path(name, target);
	// Hidden, so a folder listing never shows it; the name is cut so the suffix cannot overflow it.
	return folder + "." + name.substr(0, 200) + part_marker + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// The process that wrote a temporary file named `name`, or 0 when the name is not one of ours.
static pid_t writer_of_part(const std::string& name)
{
	size_t at = name.rfind(part_marker);
	if (name.empty() || name[0] != '.' || at == std::string::npos) return 0;
	const char* digits = name.c_str() + at + sizeof part_marker - 1;
	char* end = nullptr;
	long pid = strtol(digits, &end, 10);
	if (end == digits || *end != '-' || pid <= 0) return 0;
	for (const char* c = end + 1; *c; ++c)
		if (*c < '0' || *c > '9') return 0;
	return pid_t(pid);
}

bool process_is_gone(int pid) { return kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

int sweep_stale_parts(const std::string& folder)
{
	DIR* d = opendir(folder.c_str());
	if (!d) return 0;
	int removed = 0;
	while (dirent* e = readdir(d)) {
		pid_t writer = writer_of_part(e->d_name);
		if (writer && process_is_gone(writer) && unlink((folder + e->d_name).c_str()) == 0) ++removed;
	}
	closedir(d);
	return removed;
}

replace_file_class::replace_file_class(const std::string& target, const one_file_struct* check)
    : target_path(target)
{
	if (!check) return;
	max_size = check->max_size;
	bool strong = !check->sha256.empty();
	want_sig = strong ? check->sha256 : check->sig;
	if (!want_sig.empty()) sig = std::make_unique<digest_class>(strong ? digest_kind::sha256 : digest_kind::md5);
}

replace_file_class::~replace_file_class() { discard(); }

void replace_file_class::discard()
{
	if (fd >= 0) close(fd);
	fd = -1;
	if (!part_path.empty()) unlink(part_path.c_str());
	part_path.clear();
}

int replace_file_class::open()
{
	for (int attempt = 0;; ++attempt) {
		part_path = part_path_of(target_path, attempt);
		fd = ::open(part_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0) return 0;
		int err = errno;
		part_path.clear();
		if (err != EEXIST || attempt == 100) return set_err_loc(err);
	}
}

int replace_file_class::write(const void* data, size_t size)
{
	written += size;
	if (max_size && written > max_size) return set_err_loc(err_file_too_large);
	if (sig && sig->update(data, size)) return set_err_loc(12);
	const char* p = (const char*)data;
	while (size > 0) {
		ssize_t n = ::write(fd, p, size);
		if (n < 0 && errno == EINTR) continue;
		if (n <= 0) return set_err_loc(n < 0 ? errno : ENOSPC);
		p += n;
		size -= (size_t)n;
	}
	return 0;
}

int replace_file_class::commit()
{
	int rc = close(fd);
	fd = -1;
	if (rc != 0) return set_err_loc(errno);
	if (sig && sig->hex() != want_sig) return set_err_loc(err_wrong_signature);
	if (rename(part_path.c_str(), target_path.c_str()) != 0) return set_err_loc(errno);
	part_path.clear();
	return 0;
}
