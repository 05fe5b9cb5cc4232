// Patches in segments, made by the authoring tool and applied as the updater applies them, with segments
// of 256 KB so that a file of a megabyte or so spans several: every change ends byte-identical, and a
// patch whose header is damaged or of another format is refused with the installed file untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "disc_reader.h"
#include "io/files.h"
#include "io/patch.h"
#include "io/zip_header.h"
#include "mkdisc_patch.h"
#include "support/nginx_fixture.h"
#include "support/sandbox.h"

namespace fs = std::filesystem;

namespace {

const uint64_t segment = 256 << 10;
const std::string old_copy = test_bytes(1100000, 1); // bytes that do not compress: only the prefix matches them

std::string edited(std::string s)
{
	for (size_t at = 1000; at + 100 < s.size(); at += 150000) s.replace(at, 60, std::string(60, char('a' + at % 26)));
	return s;
}

struct change_case_struct {
	const char* name;
	std::string new_copy;
	size_t max_patch; // at most this many bytes of patch
};

// The number of segments the header of `patch` gives.
uint32_t segments_of(const std::string& patch) { return uint32_t(zip_number(reinterpret_cast<const uint8_t*>(patch.data()) + 12, 4)); }

// Makes the patch from `from` to `to` in `box`, applies it to a copy of `from` checked by `to`'s MD5, and
// gives apply_patch's code; `patch` is what it applied.
int patch_and_apply(sandbox_class& box, const std::string& from, const std::string& to, std::string& patch, std::string& reason,
                    const std::function<void(std::string&)>& damage = nullptr)
{
	box.write("w/old", from);
	box.write("w/new", to);
	box.write("w/installed", from);
	EXPECT_TRUE(make_patch(box.path("w/old"), box.path("w/new"), box.path("w/patch"), UINT64_MAX, segment));
	patch = box.read("w/patch");
	if (damage) {
		damage(patch);
		box.write("w/patch", patch);
	}
	return apply_patch(box.path("w/installed"), box.path("w/patch"), sha256_of(patch), one_file_struct("installed", md5_of(to)), reason);
}

TEST(mkdisc_patch, every_change_ends_byte_identical)
{
	std::string inserted = old_copy, deleted = old_copy, grown = edited(old_copy), shifted = old_copy;
	inserted.insert(segment - 100, test_bytes(3000, 2)); // across the first boundary; the rest shifts by 3000
	deleted.erase(600000, 5000);
	grown.insert(0, test_bytes(4000, 3)).append(test_bytes(400000, 4));
	shifted.insert(0, test_bytes(200000, 5)); // further than the slices reach: the patch grows, the result is right
	const change_case_struct cases[] = {
		{"edits in every segment", edited(old_copy), 2000},
		{"an insertion across a segment boundary", inserted, 4000},
		{"a deletion", deleted, 1000},
		{"grown by an insertion at the start and an appended part", grown, 410000},
		{"shrunk to less than two segments", edited(old_copy.substr(0, 400000)), 1000},
		{"shifted beyond a slice's reach", shifted, 1400000},
		{"a small file: one segment", edited(old_copy.substr(0, 5000)), 500},
		{"emptied", "", 100},
		{"unchanged", old_copy, 500},
	};
	for (const change_case_struct& c : cases) {
		SCOPED_TRACE(c.name);
		sandbox_class box;
		std::string patch, reason;
		EXPECT_EQ(patch_and_apply(box, old_copy, c.new_copy, patch, reason), 0) << reason;
		EXPECT_EQ(box.read("w/installed"), c.new_copy);
		EXPECT_LE(patch.size(), c.max_patch);
		EXPECT_EQ(segments_of(patch), std::max<uint64_t>(1, (c.new_copy.size() + segment - 1) / segment));
	}
}

void put_number(std::string& patch, size_t at, uint64_t value, int bytes)
{
	for (int i = 0; i < bytes; ++i) patch[at + i] = char(value >> (8 * i));
}
// Where the record of segment `i` (from 0) keeps its field `f`: 0 the slice's offset, 1 its length, 2 the
// segment's length, 3 its frame's.
size_t field(int i, int f) { return 16 + 32 * i + 8 * f; }
uint64_t number_at(const std::string& patch, size_t at) { return zip_number(reinterpret_cast<const uint8_t*>(patch.data()) + at, 8); }

struct damage_case_struct {
	const char* name;
	std::function<void(std::string&)> damage;
	int code;
	const char* reason;
};

TEST(mkdisc_patch, a_damaged_or_foreign_patch_is_refused_and_the_file_kept)
{
	const damage_case_struct cases[] = {
		{"another marker", [](std::string& p) { p[0] = 'X'; }, err_archive_header, "no patch of this installer's"},
		{"another version", [](std::string& p) { put_number(p, 8, 2, 4); }, err_archive_header, "another format (version 2)"},
		{"more segments than the patch holds", [](std::string& p) { put_number(p, 12, 0xFFFFFFFF, 4); }, err_archive_header,
		 "header is longer than the patch"},
		{"a slice beyond the installed file", [](std::string& p) { put_number(p, field(2, 0), old_copy.size(), 8); }, err_archive_header,
		 "segment 3 of the patch lies outside"},
		{"a frame's length one more", [](std::string& p) { put_number(p, field(1, 3), number_at(p, field(1, 3)) + 1, 8); }, err_archive_header,
		 "length is not that of its segments"},
		{"a segment's length one more", [](std::string& p) { put_number(p, field(0, 2), number_at(p, field(0, 2)) + 1, 8); },
		 err_archive_truncated, "ends before its part of the file does"},
		{"a frame's end moved into the next", [](std::string& p) {
			 put_number(p, field(0, 3), number_at(p, field(0, 3)) + 10, 8);
			 put_number(p, field(1, 3), number_at(p, field(1, 3)) - 10, 8);
		 }, err_archive_data, "goes on after its end"},
		{"a slice moved", [](std::string& p) { put_number(p, field(1, 0), number_at(p, field(1, 0)) + 1000, 8); }, err_wrong_signature,
		 "not the file expected"},
		{"cut short", [](std::string& p) { p.resize(p.size() - 10); }, err_archive_header, "length is not that of its segments"},
	};
	for (const damage_case_struct& c : cases) {
		SCOPED_TRACE(c.name);
		sandbox_class box;
		std::string patch, reason;
		EXPECT_EQ(patch_and_apply(box, old_copy, edited(old_copy), patch, reason, c.damage), c.code) << reason;
		EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
		EXPECT_EQ(box.read("w/installed"), old_copy);
		EXPECT_EQ(std::distance(fs::directory_iterator(box.path("w")), {}), 4) << "a temporary file is left"; // old, new, installed, patch
	}
}

// A patch as the zstd tool makes it (one frame, no header of ours) is of another format.
TEST(mkdisc_patch, a_bare_zstd_patch_is_refused)
{
	sandbox_class box;
	box.write("old", old_copy);
	box.write("new", edited(old_copy));
	box.write("installed", old_copy);
	ASSERT_EQ(run_shell("zstd -q --patch-from=" + shell_quote(box.path("old")) + " " + shell_quote(box.path("new")) + " -o " +
	                    shell_quote(box.path("patch"))),
	          0);
	std::string reason;
	EXPECT_EQ(apply_patch(box.path("installed"), box.path("patch"), sha256_of(box.read("patch")), one_file_struct("installed"), reason),
	          err_archive_header);
	EXPECT_NE(reason.find("no patch of this installer's"), std::string::npos) << reason;
	EXPECT_EQ(box.read("installed"), old_copy);
}

} // namespace
