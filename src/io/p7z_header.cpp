#include "io/p7z_header.h"
#include "runtime/source_place.h"

#include <archive.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "io/files.h"


enum {
	id_end = 0x00, id_header = 0x01, id_archive_properties = 0x02, id_additional_streams = 0x03,
	id_main_streams = 0x04, id_files = 0x05, id_pack_info = 0x06, id_unpack_info = 0x07, id_substreams = 0x08,
	id_size = 0x09, id_crc = 0x0A, id_folder = 0x0B, id_unpack_size = 0x0C, id_unpack_streams = 0x0D,
	id_encoded_header = 0x17,
};

// The header's bytes, read front to back; a read past the end marks the header unreadable.
struct header_reader_struct {
	const uint8_t* begin;
	const uint8_t* end;
	const uint8_t* p = begin;
	bool ok = true;
	bool lied = false; // a count larger than the header could hold: the decoder would allocate for it

	uint64_t left() const { return uint64_t(end - p); }
	size_t at() const { return size_t(p - begin); }
	uint8_t byte()
	{
		if (p < end) return *p++;
		ok = false;
		return 0;
	}
	uint64_t number()
	{
		uint8_t first = byte();
		uint64_t value = 0;
		for (int i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
			if (!(first & mask)) return value | (uint64_t(first & (mask - 1)) << (8 * i));
			value |= uint64_t(byte()) << (8 * i);
		}
		return value;
	}
	const uint8_t* bytes(uint64_t n)
	{
		if (n > left()) {
			ok = false;
			p = end;
			return nullptr;
		}
		const uint8_t* start = p;
		p += n;
		return start;
	}
	// A count of records that each take at least one byte: more than the bytes left is a lie.
	uint64_t count()
	{
		uint64_t n = number();
		if (n > left()) lied = true, ok = false;
		return ok ? n : 0;
	}
};

struct coder_struct {
	std::vector<uint8_t> id, props;
	uint64_t method() const
	{
		uint64_t m = 0;
		for (uint8_t b : id) m = m << 8 | b;
		return m;
	}
};

struct streams_struct {
	uint64_t pack_pos = 0;
	std::vector<uint64_t> pack_sizes;
	std::vector<std::vector<coder_struct>> folders;
	std::vector<uint64_t> unpack_sizes; // every out stream of every folder, in order
	std::vector<bool> folder_crcs;      // the folder's CRC is given
};

// What the check found in the header.
struct header_facts_struct {
	std::vector<coder_struct> coders;
	int64_t items = -1;
	size_t properties_at = 0, properties_end = 0; // an archive-properties record, in the plain header
	std::vector<uint8_t> plain;                   // the plain header, when it had to be unpacked
};

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

static void put32(uint8_t* p, uint32_t v)
{
	for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

enum : uint64_t { aes_method = 0x06F10701 };

// The methods of 7z archives by id, and the first version of libarchive that reads each: 1 for every
// version this program is built with, 0 for none.
struct p7z_method_struct {
	uint64_t id;
	const char* name;
	int since;
};
static const p7z_method_struct p7z_methods[] = {
	{0x00, "Copy", 1}, {0x03, "Delta", 1}, {0x21, "LZMA2", 1}, {0x030101, "LZMA", 1}, {0x030401, "PPMd", 1},
	{0x040108, "Deflate", 1}, {0x040202, "BZip2", 1}, {0x03030103, "BCJ", 1}, {0x0303011B, "BCJ2", 1},
	{0x03030205, "PPC", 1}, {0x03030401, "IA64", 1}, {0x03030501, "ARM", 1}, {0x03030701, "ARMT", 1},
	{0x03030805, "SPARC", 1}, {0x0A, "ARM64", 3007002}, {0x0B, "RISC-V", 3008000}, {0x040109, "Deflate64", 0},
	{0x04F71101, "zstd", 3007002}, {0x04F71102, "Brotli", 0}, {0x04F71104, "LZ4", 0}, {0x04F71105, "LZ5", 0},
	{0x04F71106, "Lizard", 0},
};

// The method's name when this build's libarchive does not read it; empty when it does.
static std::string unread_method(uint64_t id)
{
	for (const p7z_method_struct& m : p7z_methods)
		if (m.id == id) return m.since && archive_version_number() >= m.since ? "" : m.name;
	char hex[24];
	snprintf(hex, sizeof hex, "%llX", (unsigned long long)id);
	return std::string("with the id ") + hex;
}

// The memory a coder asks for: the dictionary of LZMA and LZMA2, the model of PPMd. Other coders of
// 7z archives need a few megabytes at most.
static uint64_t coder_memory(const coder_struct& c)
{
	uint64_t m = c.method();
	if ((m == 0x030101 || m == 0x030401) && c.props.size() >= 5) return le32(&c.props[1]);
	if (m == 0x21 && c.props.size() >= 1) {
		unsigned d = c.props[0];
		return d >= 40 ? 0xFFFFFFFFull : uint64_t(2 | (d & 1)) << (d / 2 + 11);
	}
	return 0;
}

// Which of `n` digests are given.
static std::vector<bool> read_digests(header_reader_struct& r, uint64_t n)
{
	if (n > r.left() * 8 + 8) {
		r.ok = false;
		return {};
	}
	std::vector<bool> given(n, true);
	if (!r.byte()) {
		const uint8_t* bits = r.bytes((n + 7) / 8);
		for (uint64_t i = 0; i < given.size(); ++i) given[i] = bits && ((bits[i / 8] >> (7 - i % 8)) & 1);
	}
	uint64_t defined = 0;
	for (bool g : given) defined += g;
	r.bytes(4 * defined);
	return given;
}

static void read_folder(header_reader_struct& r, streams_struct& s, uint64_t& outs)
{
	std::vector<coder_struct> coders(r.count());
	uint64_t ins = 0;
	outs = 0;
	for (coder_struct& c : coders) {
		uint8_t flags = r.byte();
		if (flags & 0x80) r.ok = false; // alternative methods: no decoder writes them
		const uint8_t* id = r.bytes(flags & 0x0F);
		if (id) c.id.assign(id, id + (flags & 0x0F));
		uint64_t coder_ins = 1, coder_outs = 1;
		if (flags & 0x10) {
			coder_ins = r.count();
			coder_outs = r.count();
		}
		ins += coder_ins;
		outs += coder_outs;
		if (flags & 0x20) {
			uint64_t size = r.number();
			const uint8_t* props = r.bytes(size);
			if (props) c.props.assign(props, props + size);
		}
	}
	// Every out stream but the last is bound to an in stream, so fewer in streams than that is no folder.
	if (!r.ok || outs == 0 || outs > r.left() || ins > r.left() || ins < outs - 1) {
		r.ok = false;
		return;
	}
	for (uint64_t i = 0; r.ok && i + 1 < outs; ++i) r.number(), r.number(); // bind pairs
	uint64_t packed = ins - (outs - 1);
	if (packed > 1)
		for (uint64_t i = 0; r.ok && i < packed; ++i) r.number();
	s.folders.push_back(std::move(coders));
}

static void read_unpack_info(header_reader_struct& r, streams_struct& s)
{
	if (r.byte() != id_folder) r.ok = false;
	uint64_t folders = r.count();
	if (r.byte() != 0) r.ok = false; // folders stored elsewhere: not written by any packer
	uint64_t all_outs = 0;
	for (uint64_t i = 0; r.ok && i < folders; ++i) {
		uint64_t outs = 0;
		read_folder(r, s, outs);
		all_outs += outs;
	}
	if (r.byte() != id_unpack_size) r.ok = false;
	for (uint64_t i = 0; r.ok && i < all_outs; ++i) s.unpack_sizes.push_back(r.number());
	s.folder_crcs.assign(s.folders.size(), false);
	for (uint8_t id = r.byte(); r.ok && id != id_end; id = r.byte())
		if (id == id_crc) s.folder_crcs = read_digests(r, folders);
		else r.ok = false;
	s.folder_crcs.resize(s.folders.size());
}

// The streams of each folder, their sizes and the digests of those whose folder gives none.
static void read_substreams(header_reader_struct& r, const streams_struct& s)
{
	std::vector<uint64_t> streams(s.folders.size(), 1);
	uint8_t id = r.byte();
	if (id == id_unpack_streams) {
		for (uint64_t& n : streams) n = r.count();
		id = r.byte();
	}
	if (id == id_size) {
		for (uint64_t n : streams)
			for (uint64_t i = 1; r.ok && i < n; ++i) r.number();
		id = r.byte();
	}
	uint64_t unknown = 0;
	for (size_t f = 0; f < streams.size(); ++f) unknown += streams[f] == 1 && s.folder_crcs[f] ? 0 : streams[f];
	for (; r.ok && id != id_end; id = r.byte())
		if (id == id_crc) read_digests(r, unknown);
		else r.ok = false;
}

static void read_streams(header_reader_struct& r, streams_struct& s)
{
	for (uint8_t id = r.byte(); r.ok && id != id_end; id = r.byte()) {
		if (id == id_pack_info) {
			s.pack_pos = r.number();
			uint64_t n = r.count();
			for (uint8_t sub = r.byte(); r.ok && sub != id_end; sub = r.byte()) {
				if (sub == id_size)
					for (uint64_t i = 0; r.ok && i < n; ++i) s.pack_sizes.push_back(r.number());
				else if (sub == id_crc) read_digests(r, n);
				else r.ok = false;
			}
		} else if (id == id_unpack_info) {
			read_unpack_info(r, s);
		} else if (id == id_substreams) {
			read_substreams(r, s);
		} else {
			r.ok = false;
		}
	}
}

static void keep_coders(const streams_struct& s, header_facts_struct& f)
{
	for (const auto& folder : s.folders) f.coders.insert(f.coders.end(), folder.begin(), folder.end());
}

// A plain header, after its id: the archive properties, the streams and the number of items.
static void read_plain_header(header_reader_struct& r, header_facts_struct& f)
{
	streams_struct s;
	uint8_t id = r.byte();
	if (id == id_archive_properties) {
		f.properties_at = r.at() - 1;
		for (uint64_t t = r.number(); r.ok && t != 0; t = r.number()) r.bytes(r.number());
		f.properties_end = r.at();
		id = r.byte();
	}
	for (uint8_t wanted : {id_additional_streams, id_main_streams})
		if (r.ok && id == wanted) {
			read_streams(r, s);
			id = r.byte();
		}
	if (r.ok && id == id_files) f.items = int64_t(r.count());
	keep_coders(s, f);
}

// `size` bytes at `offset` of the archive; false when the file is shorter.
static bool read_at(std::ifstream& in, uint64_t offset, uint64_t size, std::vector<uint8_t>& out)
{
	out.resize(size);
	in.clear();
	in.seekg(std::streamoff(offset));
	in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
	return uint64_t(in.gcount()) == size;
}

// A packed header: its own coder is kept for the checks; when it is the one LZMA coder packers use, the
// header is unpacked here and read as a plain one.
static void read_packed_header(header_reader_struct& r, std::ifstream& in, header_facts_struct& f)
{
	streams_struct s;
	read_streams(r, s);
	keep_coders(s, f);
	if (!r.ok || s.folders.size() != 1 || s.folders[0].size() != 1 || s.pack_sizes.empty() || s.unpack_sizes.size() != 1)
		return; // a form this check does not follow: the reader judges it
	const coder_struct& c = s.folders[0][0];
	uint64_t m = c.method();
	if ((m != 0x030101 && m != 0x21) || coder_memory(c) > p7z_decoder_memory_limit ||
	    s.unpack_sizes[0] > p7z_decoder_memory_limit || s.pack_sizes[0] > p7z_decoder_memory_limit)
		return;
	std::vector<uint8_t> packed;
	if (!read_at(in, 32 + s.pack_pos, s.pack_sizes[0], packed)) return;
	lzma_filter filters[2] = {{m == 0x21 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
	if (lzma_properties_decode(&filters[0], nullptr, c.props.data(), c.props.size()) != LZMA_OK) return;
	std::vector<uint8_t> header(s.unpack_sizes[0]);
	// Streamed, since a packed header need not end with the end mark that the one-call decoder wants.
	lzma_stream z = LZMA_STREAM_INIT;
	lzma_ret rc = lzma_raw_decoder(&z, filters);
	free(filters[0].options);
	z.next_in = packed.data();
	z.avail_in = packed.size();
	z.next_out = header.data();
	z.avail_out = header.size();
	if (rc == LZMA_OK) rc = lzma_code(&z, LZMA_FINISH);
	lzma_end(&z);
	if ((rc != LZMA_OK && rc != LZMA_STREAM_END) || z.avail_out != 0 || header.empty() || header[0] != id_header) return;
	header_reader_struct inner{header.data(), header.data() + header.size()};
	inner.byte();
	read_plain_header(inner, f);
	r.lied = r.lied || inner.lied;
	f.plain = std::move(header);
}

static int refuse(int code, const std::string& path, const std::string& what, source_place where = source_place::current())
{
	return archive_refusal(code, "7z", path, what, where);
}

// A refusal of the archive's methods: encryption, or a method the reader lacks.
static int judge_methods(const std::string& path, const header_facts_struct& f)
{
	for (const coder_struct& c : f.coders)
		if (c.method() == aes_method)
			return refuse(err_archive_encrypted, path, refusal_encrypted);
	for (const coder_struct& c : f.coders) {
		std::string name = unread_method(c.method());
		if (!name.empty()) return refuse(err_archive_method, path, refusal_method(name));
	}
	uint64_t most = 0;
	for (const coder_struct& c : f.coders) most = std::max(most, coder_memory(c));
	return most <= p7z_decoder_memory_limit ? 0 : refuse(err_decoder_memory, path, refusal_memory(most));
}

// The reader is given the plain header without its archive properties, after the packed streams, with a
// start header that points at it.
static void rewrite_without_properties(const std::vector<uint8_t>& start, uint64_t offset, std::vector<uint8_t> plain,
                                       const header_facts_struct& f, archive_check_struct& out)
{
	plain.erase(plain.begin() + long(f.properties_at), plain.begin() + long(f.properties_end));
	out.start = start;
	put32(&out.start[20], uint32_t(plain.size()));
	put32(&out.start[24], uint32_t(uint64_t(plain.size()) >> 32));
	put32(&out.start[28], lzma_crc32(plain.data(), plain.size(), 0));
	put32(&out.start[8], lzma_crc32(&out.start[12], 20, 0));
	out.cut = 32 + offset;
	out.tail = std::move(plain);
}

int p7z_check_header(const std::string& path, archive_check_struct& out)
{
	std::ifstream in(path, std::ios::binary | std::ios::ate);
	uint64_t file_size = in ? uint64_t(in.tellg()) : 0;
	std::vector<uint8_t> start, header;
	static const uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
	bool whole_start = read_at(in, 0, 32, start);
	if (memcmp(start.data(), signature, std::min<uint64_t>(6, file_size)) != 0 || file_size < 6)
		return refuse(20001, out.shown, "is not a 7z archive");
	if (!whole_start) return refuse(err_archive_truncated, out.shown, refusal_truncated);
	if (le32(&start[8]) != lzma_crc32(&start[12], 20, 0))
		return refuse(err_archive_crc, out.shown, "is damaged: the CRC check of its start header failed");
	uint64_t offset = le32(&start[12]) | uint64_t(le32(&start[16])) << 32;
	uint64_t size = le32(&start[20]) | uint64_t(le32(&start[24])) << 32;
	if (size > p7z_decoder_memory_limit)
		return refuse(err_archive_header, out.shown, "is damaged: its header claims more bytes than a header has");
	if (offset > file_size || 32 + offset + size > file_size || !read_at(in, 32 + offset, size, header))
		return refuse(err_archive_truncated, out.shown, refusal_truncated);
	if (le32(&start[28]) != lzma_crc32(header.data(), header.size(), 0))
		return refuse(err_archive_crc, out.shown, "is damaged: the CRC check of its header failed");
	header_reader_struct r{header.data(), header.data() + header.size()};
	header_facts_struct f;
	uint8_t kind = r.byte();
	if (kind == id_header) read_plain_header(r, f);
	else if (kind == id_encoded_header) read_packed_header(r, in, f);
	else if (size > 0) return refuse(err_archive_header, out.shown, "is damaged: its header cannot be read");
	if (r.lied)
		return refuse(err_archive_header, out.shown, "is damaged: its header counts more records than it holds");
	if (int err = judge_methods(out.shown, f)) return err;
	out.items = f.items;
	if (f.properties_end > f.properties_at)
		rewrite_without_properties(start, offset, f.plain.empty() ? header : f.plain, f, out);
	return 0;
}

int p7z_check_header(const std::string& path)
{
	archive_check_struct unused;
	unused.shown = path;
	return p7z_check_header(path, unused);
}
