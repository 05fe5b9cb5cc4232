#include "io/zip_header.h"
#include "runtime/source_place.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "io/files.h"
#include "io/p7z_header.h"


// The largest directory the check reads: far more entries than any archive of this program holds.
static const uint64_t max_directory = 64ull << 20;

enum { method_lzma = 14, method_xz = 95, method_aes = 99 };

// The methods of zip entries by number, and whether libarchive reads them.
struct zip_method_struct {
	unsigned id;
	const char* name;
	bool read;
};
static const zip_method_struct zip_methods[] = {
	{0, "Store", true}, {1, "Shrink", false}, {2, "Reduce", false}, {3, "Reduce", false}, {4, "Reduce", false},
	{5, "Reduce", false}, {6, "Implode", false}, {8, "Deflate", true}, {9, "Deflate64", false},
	{10, "PKWARE DCL Implode", false}, {12, "bzip2", true}, {14, "LZMA", true}, {16, "IBM CMPSC", false},
	{18, "IBM TERSE", false}, {19, "IBM LZ77", false}, {20, "zstd (of the withdrawn number 20)", false},
	{93, "zstd", true}, {94, "MP3", false}, {95, "xz", true}, {96, "JPEG", false}, {97, "WavPack", false},
	{98, "PPMd", true},
};

// The method's name when libarchive does not read it; empty when it does.
static std::string unread_method(unsigned id)
{
	for (const zip_method_struct& m : zip_methods)
		if (m.id == id) return m.read ? "" : m.name;
	return "number " + std::to_string(id);
}

uint64_t zip_number(const uint8_t* p, int n)
{
	uint64_t v = 0;
	for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
	return v;
}

// Up to `size` bytes at `offset`; true when all of them were there.
static bool read_at(std::ifstream& in, uint64_t offset, uint64_t size, std::vector<uint8_t>& out)
{
	out.resize(size);
	in.clear();
	in.seekg(std::streamoff(offset));
	in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
	out.resize(size_t(in.gcount()));
	return out.size() == size;
}

// Where the directory is and how many entries it has, from the end record (and its zip64 form).
struct zip_directory_struct {
	uint64_t offset = 0, size = 0, entries = 0;
};

// False when the file has no end record.
static bool find_directory(std::ifstream& in, uint64_t file_size, zip_directory_struct& d)
{
	uint64_t tail_size = std::min<uint64_t>(file_size, 22 + 65535);
	std::vector<uint8_t> tail;
	if (tail_size < 22 || !read_at(in, file_size - tail_size, tail_size, tail)) return false;
	size_t at = tail_size - 22;
	while (memcmp(&tail[at], "PK\5\6", 4) != 0)
		if (at-- == 0) return false;
	d = {zip_number(&tail[at + 16], 4), zip_number(&tail[at + 12], 4), zip_number(&tail[at + 10], 2)};
	uint64_t end_record = file_size - tail_size + at;
	std::vector<uint8_t> locator, record;
	if (end_record < 20 || !read_at(in, end_record - 20, 20, locator) || memcmp(locator.data(), "PK\6\7", 4) != 0)
		return true;
	if (read_at(in, zip_number(&locator[8], 8), 56, record) && memcmp(record.data(), "PK\6\6", 4) == 0)
		d = {zip_number(&record[48], 8), zip_number(&record[40], 8), zip_number(&record[32], 8)};
	return true;
}

// An entry of the directory, as far as the check needs it.
struct zip_entry_struct {
	unsigned flags = 0, method = 0;
	uint64_t local_offset = 0;
};

// The entry at `p` (`left` bytes of directory); false when it does not fit.
static bool read_entry(const uint8_t* p, uint64_t left, zip_entry_struct& e, uint64_t& length)
{
	if (left < 46 || memcmp(p, "PK\1\2", 4) != 0) return false;
	uint64_t name = zip_number(p + 28, 2), extra = zip_number(p + 30, 2), comment = zip_number(p + 32, 2);
	length = 46 + name + extra + comment;
	if (length > left) return false;
	e = {unsigned(zip_number(p + 8, 2)), unsigned(zip_number(p + 10, 2)), zip_number(p + 42, 4)};
	// A zip64 extra field holds, in order, each of the sizes and the offset that did not fit.
	for (const uint8_t *x = p + 46 + name, *end = x + extra; x + 4 <= end;) {
		uint64_t id = zip_number(x, 2), n = zip_number(x + 2, 2);
		const uint8_t* v = x + 4;
		if (id == 1 && v + n <= end) {
			v += (zip_number(p + 24, 4) == 0xFFFFFFFF ? 8 : 0) + (zip_number(p + 20, 4) == 0xFFFFFFFF ? 8 : 0);
			if (e.local_offset == 0xFFFFFFFF && v + 8 <= x + 4 + n) e.local_offset = zip_number(v, 8);
		}
		x += 4 + n;
	}
	return true;
}

// The dictionary an LZMA or xz entry asks for; 0 when it cannot be told.
static uint64_t entry_memory(std::ifstream& in, const zip_entry_struct& e)
{
	std::vector<uint8_t> local, data;
	if (!read_at(in, e.local_offset, 30, local) || memcmp(local.data(), "PK\3\4", 4) != 0) return 0;
	uint64_t data_at = e.local_offset + 30 + zip_number(&local[26], 2) + zip_number(&local[28], 2);
	if (e.method == method_lzma) // version, size of the properties, then lc/lp/pb and the dictionary
		return read_at(in, data_at, 9, data) ? zip_number(&data[5], 4) : 0;
	// xz: the stream header, then the first block's header: its size, flags, optional sizes and filters.
	if (!read_at(in, data_at, 12 + 1024, data) && data.size() < 14) return 0; // a block header is at most 1024 bytes
	const uint8_t* p = &data[12];
	const uint8_t* end = p + std::min<size_t>(data.size() - 12, (size_t(p[0]) + 1) * 4);
	unsigned flags = p[1];
	p += 2;
	auto number = [&] {
		uint64_t v = 0;
		for (int shift = 0; p < end && shift < 63; shift += 7) {
			uint8_t b = *p++;
			v |= uint64_t(b & 0x7F) << shift;
			if (!(b & 0x80)) break;
		}
		return v;
	};
	if (flags & 0x40) number();
	if (flags & 0x80) number();
	for (unsigned f = 0; f <= (flags & 3) && p < end; ++f) {
		uint64_t id = number(), size = number();
		if (id == 0x21 && size == 1 && p < end) {
			unsigned d = *p;
			return d >= 40 ? 0xFFFFFFFFull : uint64_t(2 | (d & 1)) << (d / 2 + 11);
		}
		p += std::min<uint64_t>(size, uint64_t(end - p));
	}
	return 0;
}

static int refuse(int code, const std::string& path, const std::string& what, source_place where = source_place::current())
{
	return archive_refusal(code, "zip", path, what, where);
}

static int judge_entry(std::ifstream& in, const std::string& path, const zip_entry_struct& e)
{
	if ((e.flags & 1) || e.method == method_aes)
		return refuse(err_archive_encrypted, path, refusal_encrypted);
	std::string name = unread_method(e.method);
	if (!name.empty()) return refuse(err_archive_method, path, refusal_method(name));
	uint64_t memory = e.method == method_lzma || e.method == method_xz ? entry_memory(in, e) : 0;
	return memory <= p7z_decoder_memory_limit ? 0 : refuse(err_decoder_memory, path, refusal_memory(memory));
}

int zip_check_header(const std::string& path, archive_check_struct& out)
{
	std::ifstream in(path, std::ios::binary | std::ios::ate);
	uint64_t file_size = in ? uint64_t(in.tellg()) : 0;
	zip_directory_struct d;
	std::vector<uint8_t> first, directory;
	if (!find_directory(in, file_size, d)) {
		bool begins_as_zip = read_at(in, 0, 4, first) && memcmp(first.data(), "PK\3\4", 4) == 0;
		return begins_as_zip ? refuse(err_archive_truncated, out.shown, refusal_truncated)
		                     : refuse(20001, out.shown, "is not a zip archive");
	}
	if (d.size > max_directory || !read_at(in, d.offset, d.size, directory))
		return refuse(err_archive_header, out.shown, "is damaged: its directory cannot be read");
	uint64_t at = 0, length = 0;
	zip_entry_struct e;
	for (uint64_t i = 0; i < d.entries; ++i, at += length) {
		if (!read_entry(directory.data() + at, d.size - at, e, length))
			return refuse(err_archive_header, out.shown, "is damaged: its directory cannot be read");
		if (int err = judge_entry(in, out.shown, e)) return err;
	}
	out.items = int64_t(d.entries);
	return 0;
}
