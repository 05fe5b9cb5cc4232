#pragma once
// A per-file zip archive unpacked in one pass while its bytes come in, in order, from the network or a
// file: the entry's local header, then its data, copied (stored) or inflated raw (deflated) straight into
// the file's temporary sibling with its signature taken on the way (a small deflated entry gathered and
// inflated at once when its last byte came), then the directory at the end, which
// must describe that entry alone before the file replaces the old one. Where a signature is checked, the
// zip CRC of the same bytes is not taken; without one, the CRC is checked.
// An archive this pass does not read (another method, encryption, a name or layout it does not expect)
// says so with `unsuited` before anything is written: the caller then keeps the archive whole and
// unpacks it with zip_to_one_file, which names what is wrong with it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/replace_file.h"

class zip_stream_class {
public:
	// The file goes to `out_directory` + expect.name; `shown` names the archive in refusals.
	zip_stream_class(const std::string& out_directory, const one_file_struct& expect, const std::string& shown);
	~zip_stream_class();
	zip_stream_class(const zip_stream_class&) = delete;
	zip_stream_class& operator=(const zip_stream_class&) = delete;

	// The next bytes of the archive: 0, or the code of the refusal (archive_failure_reason says why).
	int feed(const char* data, size_t size);
	// After the last byte: checks the directory and renames the file into place; 0 or the code. An
	// archive too short to be told a zip is unsuited.
	int finish();
	// The pass cannot read this archive; nothing was written.
	bool unsuited() const { return stage == stage_unsuited; }

private:
	enum stage_kind { stage_header, stage_data, stage_tail, stage_unsuited, stage_failed };
	int feed_bytes(const char* data, size_t size);
	int failed(int err);
	int finish_entry();
	size_t header_wanted() const;
	int take_header(const char*& data, size_t& size);
	int start_entry();
	int take_data(const char*& data, size_t& size);
	int take_packed(const char*& data, size_t& size);
	int inflate_whole(const unsigned char* data, size_t size);
	int put(const unsigned char* data, size_t size);
	int check_directory();
	int refuse(int code, const std::string& what);

	std::string out_path, shown;
	one_file_struct expect;
	// Atomic: the download's thread asks whether the archive is unsuited while a worker feeds it.
	std::atomic<stage_kind> stage{stage_header};
	std::vector<unsigned char> head, tail; // the local header; what follows the entry's data
	std::string name;
	unsigned flags = 0, method = 0;
	uint64_t packed_size = 0, size = 0; // from the local header (with the zip64 field); 0 when unknown
	uint64_t packed_in = 0, unpacked = 0;
	bool take_crc = false;
	bool whole = false;                 // deflated, inflated at once at the end of its data
	std::vector<unsigned char> packed;  // its data while it is gathered
	unsigned long crc = 0;
	std::unique_ptr<replace_file_class> out;
	struct inflater_struct;
	std::unique_ptr<inflater_struct> inflater;
};

// Unpacks the per-file zip at `zip_file` in one pass as above; a zip this pass does not read goes to
// zip_to_one_file. 0 or the code of the refusal.
int zip_file_in_one_pass(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect);
