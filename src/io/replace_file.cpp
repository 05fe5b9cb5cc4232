/*
 * Writes a replacement for a file into a hidden sibling in the same folder and renames it over the
 * target on commit. Bytes arrive either through write, or through a mapped view filled elsewhere,
 * with mapped_written reporting how far it is made. Both paths count the bytes and feed an
 * optional SHA-256 or MD5 digest, which commit compares before renaming. A failed or abandoned
 * replacement removes its sibling, and sweep_stale_parts clears siblings left by processes no
 * longer running.
 */
#include "io/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "io/files.h"
#include "io/md5.h"
#include "platform/sys_files.h"
#include "platform/sys_info.h"
#include "runtime/diag_log.h"

static const char part_marker[] = ".velmora-part";

// For target name "setup.dat", process 4321 and attempt 2, the name part is
// ".setup.dat.velmora-part4321-2"; the process id and attempt keep concurrent writers apart.
std::string part_path_of(const std::string& target, int attempt)
{
	std::string folder, name;
	get_path_with_path(folder, target);
	get_file_with_path(name, target);
	// Hidden, so a folder listing never shows it; the name is cut so the suffix cannot overflow it.
	return folder + "." + name.substr(0, 200) + part_marker + std::to_string(sys_process_id()) + "-" + std::to_string(attempt);
}

// The process that wrote a temporary file named `name`, or 0 when the name is not one of ours.
static int writer_of_part(const std::string& name)
{
	// The last occurrence is the appended marker, even if the target's own name contains it.
	// ".a.velmora-part12-3" gives 12; ".a.velmora-part12-x" gives 0.
	size_t at = name.rfind(part_marker);
	if (name.empty() || name[0] != '.' || at == std::string::npos) return 0;
	const char* digits = name.c_str() + at + sizeof part_marker - 1;
	char* end = nullptr;
	long pid = strtol(digits, &end, 10);
	if (end == digits || *end != '-' || pid <= 0) return 0;
	for (const char* c = end + 1; *c; ++c)
		if (*c < '0' || *c > '9') return 0;
	return int(pid);
}

int sweep_stale_parts(const std::string& folder)
{
	sys_folder_class opened;
	std::vector<std::string> names;
	std::string rel;
	// A folder inside dest_tree is opened relative to it. A folder that cannot be opened or listed
	// counts as nothing removed.
	const sys_tree_class* tree = dest_tree.holds(folder, rel) ? &dest_tree : nullptr;
	int err = tree ? tree->open_folder(rel, opened) : sys_tree_class().open_folder(folder, opened);
	if (err || opened.list(names)) return 0;
	int removed = 0;
	for (const std::string& name : names) {
		int writer = writer_of_part(name);
		// Only parts whose writer has exited are removed, so a running instance keeps its part.
		if (writer && sys_process_is_gone(writer) && opened.remove(name, false) == 0) ++removed;
	}
	return removed;
}

std::string held_open_reason(const std::string& target)
{
	const std::string holders = sys_programs_holding(target);
	return "the file is held open by " + (holders.empty() ? std::string("another program") : holders);
}

replace_file_class::replace_file_class(const std::string& target, const one_file_struct* check)
    : target_path(target)
{
	if (!check) return;
	max_size = check->max_size;
	// When both are given, SHA-256 is used instead of sig; when neither is given, nothing is
	// checked.
	bool strong = !check->sha256.empty();
	want_sig = strong ? check->sha256 : check->sig;
	if (!want_sig.empty()) sig = std::make_unique<digest_class>(strong ? digest_kind::sha256 : digest_kind::md5);
}

replace_file_class::~replace_file_class() { discard(); }

void replace_file_class::unmap()
{
	sys_unmap(view, view_size);
	view = nullptr;
}

void replace_file_class::discard()
{
	unmap();
	file.close();
	if (!part_name.empty()) folder.remove(part_name, false);
	part_name.clear();
}

int replace_file_class::open()
{
	int err = folder_of_path(target_path, folder, target_name);
	if (err) return set_err_loc(err);
	// Attempts run from 0 to 100, so at most 101 names are tried before EEXIST is returned.
	for (int attempt = 0;; ++attempt) {
		part_name = part_path_of(target_name, attempt);
		err = folder.create_new(part_name, file);
		if (!err) return 0;
		part_name.clear();
		if (err != EEXIST || attempt == 100) return set_err_loc(err);
	}
}

int replace_file_class::write(const void* data, size_t size)
{
	// The count is raised before the check, so the write that crosses max_size is refused.
	written += size;
	if (max_size && written > max_size) return set_err_loc(err_file_too_large);
	if (sig && sig->update(data, size)) return set_err_loc(12);
	int err = file.write(data, size);
	return err ? set_err_loc(err) : 0;
}

char* replace_file_class::map_output(uint64_t size, int& err)
{
	err = max_size && size > max_size ? err_file_too_large : 0;
	if (!err) view = file.map_output(size, err);
	view_size = view ? size : 0;
	if (err) set_err_loc(err);
	return view;
}

// Positions only move forward: a smaller up_to signs nothing, and each byte is digested once, in
// order.
void replace_file_class::mapped_written(uint64_t up_to)
{
	if (sig && up_to > written) sig->update(view + written, size_t(up_to - written));
	written = std::max(written, up_to);
}

int replace_file_class::commit()
{
	// A mapped copy not fully reported through mapped_written would have a partial digest, so it
	// is refused.
	if (view && written != view_size) return set_err_loc(err_wrong_signature);
	unmap();
	file.start_writeback(); // the disk works while the next files are unpacked, not all at the last sync
	int err = file.close();
	if (err) return set_err_loc(err);
	if (sig && sig->hex() != want_sig) return set_err_loc(err_wrong_signature);
	err = rename_into_place();
	if (err) return set_err_loc(err);
	// The part now has the target's name; clearing it keeps discard from removing anything.
	part_name.clear();
	return 0;
}

// Windows keeps a file another program holds open from being replaced: the user is told which program in
// the log, and the rename is tried again until it is closed or the wait is over.
int replace_file_class::rename_into_place()
{
	const int pause_ms = 250, held_wait_ms = 30000;
	// With 250 ms pauses up to 30000 ms, the rename is tried at most 121 times, and it is logged
	// only on the first busy.
	for (int waited_ms = 0;; waited_ms += pause_ms) {
		int err = folder.rename(part_name, folder, target_name, false);
		if (err != EBUSY || waited_ms >= held_wait_ms) return err;
		if (!waited_ms)
			diag_log << target_path << ": " << held_open_reason(target_path) << "; it is replaced as soon as that is closed.\n";
		std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
	}
}
