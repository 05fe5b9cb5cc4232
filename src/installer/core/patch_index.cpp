/*
 * Keeps the patches the updater may use. load takes the fetched index only when the list of
 * SHA-256 signatures, if there is one, names its hash. parse keeps its PATCH lines sorted by path
 * and base MD5, so that find, and with it patch_for, can search them by halves. Any refusal leaves
 * the index empty, and patch_kilobytes then counts every file by its archive.
 */
#include "installer/core/patch_index.h"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "installer/core/directory.h"
#include "installer/core/directory_sums.h"
#include "io/directory_signature.h"
#include "io/md5.h"
#include "runtime/diag_log.h"

patch_index_class patch_index;

static bool by_key(const patch_struct& a, const patch_struct& b)
{
	return std::tie(a.path, a.base_md5) < std::tie(b.path, b.base_md5);
}

// A patch's name is a relative path of plain names: it never leaves the mirror's folder.
static bool plain_name(std::string_view name)
{
	if (name.empty() || name[0] == '/' || name.find('\\') != std::string_view::npos) return false;
	// Splits on '/' up to and including the end, so a trailing slash gives an empty last part and
	// fails: "a/b" gives "a" and "b" and passes, while "a/b/", "a//b" and "../x" fail.
	for (size_t from = 0; from <= name.size();) {
		size_t slash = std::min(name.find('/', from), name.size());
		std::string_view part = name.substr(from, slash - from);
		if (part.empty() || part == "." || part == "..") return false;
		from = slash + 1;
	}
	return true;
}

std::string patch_index_class::parse(const std::string& text)
{
	clear();
	std::string problem = parse_listing(text, "PATCHES", "index of patches", [this](std::string_view word, std::string_view line, std::string_view dir) {
		patch_struct p;
		std::string_view base = next_word(line), size = next_word(line), sha = next_word(line), name = next_word(line);
		auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), p.size);
		// Any bad field makes the callback return false for the line. The size must be digits to
		// its last byte, and what is left of the line after the four words is the file's name
		// within the DIR folder, so it may not be empty.
		if (word != "PATCH" || !is_hex(base, 32) || ec != std::errc() || end != size.data() + size.size() || !is_hex(sha, 64) ||
		    !plain_name(name) || line.empty())
			return false;
		p = {std::string(dir) + std::string(line), std::string(base), std::string(name), std::string(sha), p.size};
		patches.push_back(std::move(p));
		return true;
	});
	// A faulty index is dropped whole, never kept in part.
	if (!problem.empty()) return clear(), problem;
	std::sort(patches.begin(), patches.end(), by_key);
	return "";
}

static std::string sha256_of(const std::string& text)
{
	digest_class d(digest_kind::sha256);
	d.update(text.data(), text.size());
	return d.hex();
}

void patch_index_class::load(const std::string& file)
{
	clear();
	std::string text;
	if (!dir_sig_read(file, text) || text.empty()) return;
	if (directory_sums.present() && !directory_sums.by_sha256(patch_index_name, sha256_of(text))) {
		diag_log << "The index of patches is not the one the list of SHA-256 signatures gives: no patch is used.\n";
		return;
	}
	std::string problem = parse(text);
	if (!problem.empty()) diag_log << "The index of patches is not used: " << problem << ".\n";
}

const patch_struct* patch_index_class::find(const std::string& path, const std::string& base_md5) const
{
	patch_struct key;
	key.path = path;
	key.base_md5 = base_md5;
	auto it = std::lower_bound(patches.begin(), patches.end(), key, by_key);
	return it != patches.end() && it->path == path && it->base_md5 == base_md5 ? &*it : nullptr;
}

const patch_struct* patch_for(const file_version_struct& v) { return patch_index.find(v.path, v.sig_have); }

// Rounds bytes up to whole kilobytes: 1001 bytes count as 2, 1000 as 1.
float patch_kilobytes(const patch_struct* p, const file_version_struct& v) { return p ? float((p->size + 999) / 1000) : v.down_size; }
