/*
 * Reads the list of strong signatures into one vector sorted by path and answers lookups on it by
 * binary search. parse clears the global list and hands each record line to parse_listing, with a
 * callback that checks and stores the record. It then stable-sorts the list by path, and a bad
 * line empties it again. find serves by_md5 and by_sha256: it takes the run of records for a path
 * with equal_range and returns the first whose chosen field matches.
 */
#include "installer/core/directory_sums.h"

#include <algorithm>
#include <charconv>
#include <string_view>

directory_sums_class directory_sums;

bool is_hex(std::string_view s, size_t len)
{
	// Upper-case digits fail, so "ABCD" with len 4 is refused; signatures must be written in lower
	// case.
	return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string_view next_word(std::string_view& line)
{
	size_t blank = line.find(' ');
	std::string_view word = line.substr(0, blank);
	// With no blank the whole line is the word and the rest becomes empty, so the next call yields
	// an empty word.
	line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
	return word;
}

static bool by_path(const file_sum_struct& a, const file_sum_struct& b) { return a.path < b.path; }

void directory_sums_class::clear()
{
	sums.clear();
	sums.shrink_to_fit();
	loaded = false;
}

std::string parse_listing(const std::string& text, std::string_view tag, const std::string& what, const listing_record& record)
{
	std::string_view rest(text), dir;
	for (int number = 1; !rest.empty(); ++number) {
		size_t eol = rest.find('\n');
		std::string_view line = rest.substr(0, eol);
		rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
		// Dropping a trailing carriage return makes CRLF files read like LF files.
		if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
		std::string bad = "line " + std::to_string(number) + " of its " + what + " is wrong";
		// Only a prefix of each of the first three lines is compared, so "900 version" passes as
		// "900".
		if (number <= 3) {
			const std::string_view header[] = {"I", "900", tag};
			if (line.substr(0, header[number - 1].size()) != header[number - 1]) return bad;
			continue;
		}
		if (line.empty()) continue;
		std::string_view word = next_word(line);
		// A bare "DIR" with nothing after it is not a folder line; it falls through to the record
		// callback.
		if (word == "DIR" && !line.empty()) {
			dir = line;
			continue;
		}
		if (!record(word, line, dir)) return bad;
	}
	return "";
}

std::string directory_sums_class::parse(const std::string& text)
{
	clear();
	if (text.empty()) return "";
	std::string problem = parse_listing(text, "SHA256", "list of SHA-256 signatures", [this](std::string_view word, std::string_view line, std::string_view dir) {
		file_sum_struct s;
		std::string_view size = next_word(line), md5 = next_word(line), sha = next_word(line);
		// The size must be all digits that fit in uint64_t; "12x" leaves end short of the word and
		// refuses the line.
		auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), s.size);
		if (word != "FILE" || ec != std::errc() || end != size.data() + size.size() || !is_hex(md5, 32) || !is_hex(sha, 64) || line.empty())
			return false;
		s.path = std::string(dir) + std::string(line);
		s.md5 = md5;
		s.sha256 = sha;
		sums.push_back(std::move(s));
		return true;
	});
	// A partial list is dropped on failure, so present() stays false and no half list is
	// consulted.
	if (!problem.empty()) return clear(), problem;
	// stable_sort keeps the versions of one path in file order, so find returns the earliest
	// matching version.
	std::stable_sort(sums.begin(), sums.end(), by_path);
	loaded = true;
	return "";
}

const file_sum_struct* directory_sums_class::find(const std::string& path, std::string file_sum_struct::*field,
                                                  const std::string& value) const
{
	file_sum_struct key;
	key.path = path;
	auto [from, to] = std::equal_range(sums.begin(), sums.end(), key, by_path);
	for (auto it = from; it != to; ++it)
		if ((*it).*field == value) return &*it;
	return nullptr;
}

bool directory_sums_class::lists(const std::string& path) const
{
	file_sum_struct key;
	key.path = path;
	return std::binary_search(sums.begin(), sums.end(), key, by_path);
}

const file_sum_struct* directory_sums_class::by_md5(const std::string& path, const std::string& md5) const
{
	return find(path, &file_sum_struct::md5, md5);
}

const file_sum_struct* directory_sums_class::by_sha256(const std::string& path, const std::string& sha256) const
{
	return find(path, &file_sum_struct::sha256, sha256);
}
