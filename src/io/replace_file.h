#pragma once
// Writing a file under a hidden temporary name in its target's folder and renaming it over the target
// only after a complete, checked write; and sweeping the temporary files that killed runs left.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/sys_tree.h"

// The hidden name in the target's folder that a file is written under before it is renamed over
// the target; `attempt` tells apart the names tried when one is taken.
std::string part_path_of(const std::string& target, int attempt);

// What a per-file archive must deliver: one regular file named `name`, of at most `max_size` bytes
// (0: any size), whose MD5 is `sig` (empty: not checked), or whose SHA-256 is `sha256` when that is
// given (the MD5 is then not taken: SHA-256 alone decides).
struct one_file_struct {
	one_file_struct(std::string name_ = "", std::string sig_ = "", uint64_t max_size_ = 0)
		: name(std::move(name_)), sig(std::move(sig_)), max_size(max_size_)
	{
	}
	std::string name;
	std::string sig;
	uint64_t max_size = 0;
	std::string archive_name; // how a refusal names the archive (a download by its name on the server);
	                          // empty: by its file's name
	std::string sha256;       // its SHA-256 from the list of signatures (empty: not checked)
};

class digest_class;

// Removes from `folder` (ends with '/') the temporary files of replace_file_class left by runs that
// ended without cleaning up (killed, or the power cut); those of live runs stay. How many it removed.
int sweep_stale_parts(const std::string& folder);

// Why a file cannot be replaced while another program holds it open, naming that program where the system
// can.
std::string held_open_reason(const std::string& target);

// An output file written under a hidden temporary name (".NAME.velmora-partPID-N") in its target's
// folder and renamed over the target only after a complete write, so a failed write never leaves a partial file or loses the
// old one. The temporary file is removed unless `commit` succeeded. With a check, the file grows to at
// most its `max_size`, and its SHA-256 (else its MD5), taken on the way, must be what the check says
// before it replaces the target.
class replace_file_class {
public:
	explicit replace_file_class(const std::string& target, const one_file_struct* check = nullptr);
	~replace_file_class();
	replace_file_class(const replace_file_class&) = delete;
	replace_file_class& operator=(const replace_file_class&) = delete;

	int open();                               // 0 or the runtime's error number
	int write(const void* data, size_t size); // 0, the runtime's error number, or err_file_too_large
	int commit();                             // closes and renames over the target: 0, error number, or
	                                          // err_wrong_signature; EBUSY when another program holds the
	                                          // target open for more than 30 seconds
	// For a writer that reads back what it wrote (a patch refers to the output made so far): sizes the
	// temporary file to `size` and maps it for writing. Null with `err` set on failure (err_file_too_large
	// beyond the check's size). `mapped_written` then says how far the view is written, for the signature,
	// and commit() wants all of it written.
	char* map_output(uint64_t size, int& err);
	void mapped_written(uint64_t up_to);

private:
	std::string target_path;
	sys_folder_class folder; // the target's, opened once: the file is written and renamed inside it
	std::string target_name, part_name;
	sys_file_class file;
	uint64_t written = 0, max_size = 0;
	std::string want_sig;
	std::unique_ptr<digest_class> sig;
	char* view = nullptr;
	uint64_t view_size = 0;
	void discard();
	int rename_into_place();
	void unmap();
};
