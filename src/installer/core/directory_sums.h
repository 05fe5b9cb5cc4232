#pragma once
// The list of strong signatures beside the directory file (directory.sha256): for every version of
// every file, its size in bytes, its MD5 (which ties it to its record in the directory file) and its
// SHA-256. With it the engine takes a file only when its SHA-256 is right, and the examination
// recognises a file by its SHA-256, so that a file made to have a version's MD5 passes for nothing.
// The form, in the common header's style, the records in the directory file's order:
//
//   I
//   900 version
//   SHA256
//
//   DIR Velmora 9.00/Resources/plugins/
//   FILE <bytes> <MD5: 32 hexadecimal digits> <SHA-256: 64 hexadecimal digits> readme.txt
//
// A DIR line gives the folder of the FILE lines after it, as in the directory file.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One version of one file.
struct file_sum_struct {
	std::string path; // the manifest path
	std::string md5, sha256;
	uint64_t size = 0;
};

class directory_sums_class {
public:
	// Takes the list from its text (none from an empty text); an empty text, else what is wrong with
	// it (the line's number), and then no list.
	std::string parse(const std::string& text);
	void clear();
	// A list was taken: files are checked and recognised by SHA-256.
	bool present() const { return loaded; }
	// The version of `path` (a manifest path) whose MD5 is `md5`; null when the list has none.
	const file_sum_struct* by_md5(const std::string& path, const std::string& md5) const;
	// The list has a record of `path`.
	bool lists(const std::string& path) const;
	// The version of `path` whose SHA-256 is `sha256`; null when no version has it.
	const file_sum_struct* by_sha256(const std::string& path, const std::string& sha256) const;

private:
	const file_sum_struct* find(const std::string& path, std::string file_sum_struct::*field, const std::string& value) const;
	std::vector<file_sum_struct> sums; // by path
	bool loaded = false;
};

extern directory_sums_class directory_sums;

// Lists in this form (the header's tag `tag`, DIR lines, one record a line) share their reading: `record`
// gets each record's first word, the rest of its line and its folder, and says whether the record is
// right. An empty text, else what is wrong (the line's number, naming the list as `what`).
using listing_record = std::function<bool(std::string_view word, std::string_view rest, std::string_view dir)>;
std::string parse_listing(const std::string& text, std::string_view tag, const std::string& what, const listing_record& record);
// The next word of a line, and the rest after one blank.
std::string_view next_word(std::string_view& line);
// `s` is `len` lower-case hexadecimal digits.
bool is_hex(std::string_view s, size_t len);
