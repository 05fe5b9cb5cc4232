#include "io/p7z_header.h"

#include <lzma.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "io/files.h"


enum {
	id_end = 0x00, id_header = 0x01, id_archive_properties = 0x02, id_additional_streams = 0x03,
	id_main_streams = 0x04, id_files = 0x05, id_pack_info = 0x06, id_unpack_info = 0x07, id_substreams = 0x08,
	id_size = 0x09, id_crc = 0x0A, id_folder = 0x0B, id_unpack_size = 0x0C, id_encoded_header = 0x17,
};

// The header's bytes, read front to back; a read past the end marks the header unreadable.
struct header_reader_struct {
	const uint8_t* p;
	const uint8_t* end;
	bool ok = true;
	bool lied = false; // a count larger than the header could hold: the decoder would allocate for it

	uint64_t left() const { return uint64_t(end - p); }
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
		const uint8_t* at = p;
		p += n;
		return at;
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
};

struct streams_struct {
	uint64_t pack_pos = 0;
	std::vector<uint64_t> pack_sizes;
	std::vector<std::vector<coder_struct>> folders;
	std::vector<uint64_t> unpack_sizes; // every out stream of every folder, in order
	bool too_much = false;
};

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The memory a coder asks for: the dictionary of LZMA and LZMA2, the model of PPMd. Other coders of
// 7z archives need a few megabytes at most.
static uint64_t coder_memory(const coder_struct& c)
{
	static const uint8_t lzma[] = {3, 1, 1}, lzma2[] = {0x21}, ppmd[] = {3, 4, 1};
	auto is = [&](const uint8_t* id, size_t n) { return c.id.size() == n && memcmp(c.id.data(), id, n) == 0; };
	if ((is(lzma, 3) || is(ppmd, 3)) && c.props.size() >= 5) return le32(&c.props[1]);
	if (is(lzma2, 1) && c.props.size() >= 1) {
		unsigned d = c.props[0];
		return d >= 40 ? 0xFFFFFFFFull : uint64_t(2 | (d & 1)) << (d / 2 + 11);
	}
	return 0;
}

static void read_digests(header_reader_struct& r, uint64_t n)
{
	uint64_t defined = n;
	if (!r.byte()) {
		const uint8_t* bits = r.bytes((n + 7) / 8);
		defined = 0;
		for (uint64_t i = 0; bits && i < n; ++i) defined += (bits[i / 8] >> (7 - i % 8)) & 1;
	}
	r.bytes(4 * defined);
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
		if (coder_memory(c) > p7z_decoder_memory_limit) s.too_much = true;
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
	for (uint8_t id = r.byte(); r.ok && id != id_end; id = r.byte())
		if (id == id_crc) read_digests(r, folders);
		else r.ok = false;
}

// Pack and unpack information; what follows (substreams, items) asks nothing of the decoder.
static void read_streams(header_reader_struct& r, streams_struct& s)
{
	for (uint8_t id = r.byte(); r.ok && id != id_end && id != id_substreams; id = r.byte()) {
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
		} else {
			r.ok = false;
		}
	}
}

// A plain header: streams, then the items, whose number each costs the decoder a record.
static bool plain_header_too_much(header_reader_struct& r)
{
	streams_struct s;
	uint8_t id = r.byte();
	if (id == id_archive_properties) {
		for (uint64_t t = r.number(); r.ok && t != 0; t = r.number()) r.bytes(r.number());
		id = r.byte();
	}
	for (uint8_t wanted : {id_additional_streams, id_main_streams})
		if (r.ok && id == wanted) {
			read_streams(r, s);
			id = r.byte();
		}
	if (r.ok && id == id_files) r.count();
	return s.too_much || r.lied;
}

// A packed header: its own coder and size are checked, then it is unpacked here and read as a plain one.
// `size` bytes at `offset` of the archive; false when the file is shorter.
static bool read_at(std::ifstream& in, uint64_t offset, uint64_t size, std::vector<uint8_t>& out)
{
	out.resize(size);
	in.clear();
	in.seekg(std::streamoff(offset));
	in.read(reinterpret_cast<char*>(out.data()), std::streamsize(size));
	return uint64_t(in.gcount()) == size;
}

static bool packed_header_too_much(header_reader_struct& r, std::ifstream& in)
{
	streams_struct s;
	read_streams(r, s);
	if (!r.ok || s.too_much || r.lied) return s.too_much || r.lied;
	if (s.folders.size() != 1 || s.folders[0].size() != 1 || s.pack_sizes.empty() || s.unpack_sizes.size() != 1)
		return false; // a form this check does not follow: the decoder judges it
	if (s.unpack_sizes[0] > p7z_decoder_memory_limit || s.pack_sizes[0] > p7z_decoder_memory_limit) return true;
	std::vector<uint8_t> packed;
	if (!read_at(in, 32 + s.pack_pos, s.pack_sizes[0], packed)) return false;
	const coder_struct& c = s.folders[0][0];
	lzma_filter filters[2] = {{c.id.size() == 1 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
	if (lzma_properties_decode(&filters[0], nullptr, c.props.data(), c.props.size()) != LZMA_OK) return false;
	std::vector<uint8_t> header(s.unpack_sizes[0]);
	size_t in_pos = 0, out_pos = 0;
	lzma_ret rc = lzma_raw_buffer_decode(filters, nullptr, packed.data(), &in_pos, packed.size(), header.data(), &out_pos,
	                                     header.size());
	free(filters[0].options);
	if (rc != LZMA_OK && rc != LZMA_STREAM_END) return false;
	header_reader_struct inner{header.data(), header.data() + out_pos};
	return inner.byte() == id_header && plain_header_too_much(inner);
}

int p7z_check_header(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> start, header;
	static const uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
	if (!read_at(in, 0, 32, start) || memcmp(start.data(), signature, 6) != 0) return 0;
	uint64_t offset = le32(&start[12]) | uint64_t(le32(&start[16])) << 32;
	uint64_t size = le32(&start[20]) | uint64_t(le32(&start[24])) << 32;
	// A header larger than the limit is refused; one beyond the end of the file the decoder reports.
	if (size > p7z_decoder_memory_limit) return set_err_loc(err_decoder_memory);
	if (offset > UINT64_MAX - 32 || !read_at(in, 32 + offset, size, header)) return 0;
	header_reader_struct r{header.data(), header.data() + header.size()};
	uint8_t kind = r.byte();
	bool too_much = kind == id_header ? plain_header_too_much(r) : kind == id_encoded_header && packed_header_too_much(r, in);
	return too_much ? set_err_loc(err_decoder_memory) : 0;
}
