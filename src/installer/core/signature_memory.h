#pragma once
// The signature memory: per destination, what the examination learnt of each file (its size, times,
// inode, device and MD5), kept in the cache folder, so that a later examination reads again only the
// files that changed since. A record is trusted only while all of the file's stamp is unchanged. The
// memory says how its files were read: an MD5 learnt by reading the MD5 is not taken by an examination
// that knows files by their SHA-256 (and the other way round).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/core/directory.h"
#include "io/md5.h"
#include "platform/sys_tree.h"

class xmap_class;

// What tells a file from the same file changed: a write moves the change time even when the
// modification time is set back afterwards, and a file put in its place has another inode.
struct file_stamp_struct {
	uint64_t size = 0;
	int64_t mtime_ns = 0, ctime_ns = 0;
	uint64_t ino = 0, dev = 0;
	bool operator==(const file_stamp_struct&) const = default;
};
file_stamp_struct stamp_of(const sys_status_struct& st);

class sig_memory_class {
public:
	sig_memory_class();
	~sig_memory_class();

	// Reads the memory of the destination folder `dest` for recall. A missing, damaged or foreign
	// memory, or one whose files were read by another digest than `kind`, gives nothing to recall.
	void load(const std::string& dest, digest_kind kind);
	// Recalls the signature of the file at `path` (a path inside the loaded destination) when its
	// record's stamp equals `now` and the file was not changed within 2 seconds of the moment the
	// record was written (a change in the same moment may not have moved its times). Safe to call
	// from several threads at once.
	bool recall(const std::string& path, const file_stamp_struct& now, std::string& sig) const;
	size_t loaded_count() const { return loaded.size(); }
	// Lets go of what load read.
	void forget_loaded();

	// Begins the records of an examination of the files of sim_info, read by `kind`. What the last one
	// learnt and did not write yet is dropped: the next examination of its destination reads those
	// files again.
	void start(digest_kind kind);
	// File i has the signature `sig` with the stamp it had before it was read; `learnt` when that is
	// not what the memory on disk says already.
	void note(size_t i, const file_stamp_struct& stamp, const std::string& sig, bool learnt);
	// Writes the records, when some changed since they were last written, as the memory of `dest`
	// (the examined destination, or what it was renamed to since). Through a temporary file and a
	// rename; 0 or the error number.
	int save(const std::string& dest);

private:
	struct loaded_struct {
		std::string_view rel; // in the mapped memory file
		file_stamp_struct stamp;
		sig_text_class sig;
	};
	struct record_struct {
		size_t history;
		file_stamp_struct stamp;
		sig_text_class sig;
	};
	bool parse(const std::string& dest, digest_kind kind);
	digest_kind records_kind = digest_kind::md5;

	std::unique_ptr<xmap_class> file;
	std::string loaded_dest;
	int64_t written_ns = 0;
	std::vector<loaded_struct> loaded; // by path
	std::vector<record_struct> records; // as noted: only files that are there take room
	bool dirty = false; // learnt something the memory on disk does not hold
};

extern sig_memory_class sig_memory;
// Where the memory of the destination folder `dest` is kept: $XDG_CACHE_HOME/velmora/.
std::string sig_memory_path(const std::string& dest);
// The preference that has every examination read every file afresh; --full does so for one run.
extern int full_examination;

// The engine has installed file `history` (code 0) with its signature checked on the way: the memory
// takes it with the file's stamp now. Any other code leaves the memory as it was.
void remember_installed(int history, int code);
// Writes what the memory learnt since the examination as that of the destination `dest_now`.
void save_remembered(const std::string& dest_now);
