#pragma once
// What the zip and 7z extractors share. libarchive reads both kinds over the archive's file, once the
// kind's own check of the archive's header has passed (zip_header.h, p7z_header.h): that check names
// what the reader would refuse without saying why (a method it lacks, encryption) or should not be
// asked (too much memory). Every refusal leaves a reason a user can act on, naming the archive, for
// archive_failure_reason.
#include "runtime/source_place.h"
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/files.h"
#include "io/replace_file.h"
#include "platform/sys_text.h"

// What the header check found, for the reader.
struct archive_check_struct {
	std::string shown; // how the reasons name the archive: its path or its name
	int64_t items = -1; // entries the archive holds; -1 when the check could not count them
	// The reader is given the file up to `cut`, then `tail`, with the first bytes replaced by `start`:
	// a 7z whose header the reader could not take as it stands gets a rewritten one this way.
	uint64_t cut = UINT64_MAX;
	std::vector<uint8_t> start, tail;
};

// One kind of archive.
struct archive_format_struct {
	const char* name; // "zip" or "7z", as the reasons call it
	int (*check)(const std::string& path, archive_check_struct& out);
	int (*support)(struct archive* reader);
	int unopened; // the code when the file cannot be opened; 0 for the runtime's error number
};

// Records the refusal `code` of the archive at `path`: the reason reads "The <kind> archive <file
// name> " + `what`. Returns `code`, with the failure located at the caller.
int archive_refusal(int code, const char* kind, const std::string& path, const std::string& what,
                    source_place where = source_place::current());
// What the refusals that more than one check makes say after the archive's name.
extern const char* const refusal_encrypted;
extern const char* const refusal_truncated;
std::string refusal_method(const std::string& name);
std::string refusal_memory(uint64_t bytes); // the archive needs `bytes`, more than the decoder's limit
// The reason of this thread's latest failure with `code` in words: the refusal recorded for it, else
// the code's own text. Never empty.
std::string archive_failure_reason(int code);

// The archive's file as the reader gets it (see archive_check_struct).
struct archive_stream_struct {
	sys_file_class file;
	uint64_t pos = 0, size = 0; // where the reader is, and how many bytes it can read in all
	const archive_check_struct* view = nullptr;
	std::unique_ptr<char[]> buf;
};

// An archive open for reading, with the reader's locale set to UTF-8 on this thread meanwhile, so that
// names outside ASCII come out as the archive holds them.
class archive_reader_class {
public:
	// `shown` names the archive in the reasons; empty: `path` does.
	archive_reader_class(const archive_format_struct& kind, const std::string& path, const std::string& shown = "");
	~archive_reader_class();
	archive_reader_class(const archive_reader_class&) = delete;
	archive_reader_class& operator=(const archive_reader_class&) = delete;

	int open(); // 0, or the code of the refusal
	// The next item: 0 with `item` set, 0 with `item` null after the last, or the code of the refusal.
	int next(struct archive_entry*& item);
	// The item's name as UTF-8.
	static std::string name_of(struct archive_entry* item);
	// Writes the current item's data to `out` (opened here); 0 or the code of the refusal.
	int copy_to(replace_file_class& out, struct archive_entry* item, uint64_t max_size);
	// archive_refusal for this archive.
	int refuse(int code, const std::string& what, source_place where = source_place::current()) const;

	const archive_format_struct& kind;
	const std::string path;
	archive_check_struct check;

private:
	struct archive* reader = nullptr;
	archive_stream_struct stream;
	std::unique_ptr<char[]> chunk;
	std::unique_ptr<sys_utf8_names_class> utf8_names;
	int failure(const char* doing, const std::string& item_name, source_place where = source_place::current()) const;
};

// Writes the one file a per-file archive holds below `out_directory`, replacing the file there only
// when it is what `expect` says; else the code of the refusal, and nothing is written.
int archive_to_one_file(archive_reader_class& archive, const std::string& out_directory, const one_file_struct& expect);
