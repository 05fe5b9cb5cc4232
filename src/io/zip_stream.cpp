/*
 * Extracts the one file of a per-file zip archive in a single forward pass, without seeking.
 * zip_stream_class is fed chunks in order and moves through stages: it gathers the local header,
 * writes the entry's data (copied if stored, inflated as it comes, or gathered and inflated
 * whole), then keeps the rest as the tail. finish checks the tail's end record and single
 * directory entry against what was streamed before committing the file. Any entry it does not
 * handle marks the pass unsuited, and zip_file_in_one_pass then hands the archive to
 * zip_to_one_file, whose reader explains any refusal.
 */
#include "io/zip_stream.h"

#include <zlib.h>
#ifdef VELMORA_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>

#include "io/archive_read.h"
#include "io/files.h"
#include "io/zip.h"
#include "io/zip_header.h"
#include "runtime/per_thread.h"

static const size_t local_header_size = 30, directory_entry_size = 46, end_record_size = 22;
static const size_t inflate_buffer = 1 << 18;
// A deflated entry whose sizes the local header gives, both up to this, is gathered and inflated at once
// at its end: a whole-buffer inflate runs several times as fast as zlib's streaming one on a worker's
// buffer of at most this size.
static const uint64_t whole_cap = 4 << 20;
// A per-file archive ends with one directory entry and the end record: more after the entry's data
// than this is another entry, or damage.
static const size_t tail_cap = 1 << 20;
static const unsigned method_store = 0, method_deflate = 8;
static const unsigned flag_encrypted = 1, flag_descriptor = 8;
static const uint64_t zip64_mark = 0xFFFFFFFF;

struct zip_stream_class::inflater_struct {
	z_stream z{};
	unsigned char out[inflate_buffer];
	~inflater_struct() { inflateEnd(&z); }
};

// damaged: the deflate data cannot be decoded; other_size: it decodes, but not to exactly the size
// the header gives, or input is left unused.
enum class whole_result { done, damaged, other_size };

// A worker's buffer for entries inflated whole, with libdeflate's decompressor where it is built in.
struct whole_inflater_struct {
	std::vector<unsigned char> out;
#ifdef VELMORA_LIBDEFLATE
	libdeflate_decompressor* d = libdeflate_alloc_decompressor();
	~whole_inflater_struct() { libdeflate_free_decompressor(d); }

	whole_result inflate_into(const unsigned char* in, size_t n, size_t expected)
	{
		size_t used = 0, got = 0;
		// Success needs all n input bytes consumed and exactly `expected` bytes produced; out must
		// hold at least `expected` bytes.
		libdeflate_result rc = d ? libdeflate_deflate_decompress_ex(d, in, n, out.data(), expected, &used, &got) : LIBDEFLATE_BAD_DATA;
		if (rc == LIBDEFLATE_BAD_DATA) return whole_result::damaged;
		return rc == LIBDEFLATE_SUCCESS && used == n && got == expected ? whole_result::done : whole_result::other_size;
	}
#else
	whole_result inflate_into(const unsigned char* in, size_t n, size_t expected)
	{
		z_stream z{};
		// Raw deflate (negative window bits), since zip entries carry no zlib header.
		if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return whole_result::damaged;
		z.next_in = const_cast<unsigned char*>(in), z.avail_in = uInt(n);
		z.next_out = out.data(), z.avail_out = uInt(expected);
		int rc = inflate(&z, Z_FINISH);
		// Z_BUF_ERROR or Z_OK mean the output filled before the stream ended or the input ran out
		// first, so they count as a size mismatch, not damage.
		const bool whole = rc == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0;
		inflateEnd(&z);
		if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) return whole_result::damaged;
		return whole ? whole_result::done : whole_result::other_size;
	}
#endif
};

zip_stream_class::zip_stream_class(const std::string& out_directory, const one_file_struct& expect_, const std::string& shown_)
	: out_path(out_directory + expect_.name), shown(shown_), expect(expect_)
{
}

zip_stream_class::~zip_stream_class() = default;

int zip_stream_class::refuse(int code, const std::string& what)
{
	// Once failed, any later feed returns an error instead of reading on.
	stage = stage_failed;
	return archive_refusal(code, "zip", shown, what);
}

// The sizes and offset a zip64 extra field holds, each only where its 32-bit field is full, in that order.
static void read_zip64(const unsigned char* extra, size_t length, uint64_t* fields[3])
{
	// Fields are taken in the order given (size, packed size, offset), each consuming 8 bytes only
	// where its 32-bit value is 0xFFFFFFFF; a null pointer skips that field. With only the packed
	// size full, the block's first 8 bytes become the packed size.
	for (const unsigned char *x = extra, *end = extra + length; x + 4 <= end;) {
		uint64_t id = zip_number(x, 2), n = zip_number(x + 2, 2);
		const unsigned char* v = x + 4;
		for (int i = 0; id == 1 && i < 3 && v + 8 <= x + 4 + n && x + 4 + n <= end; ++i)
			if (fields[i] && *fields[i] == zip64_mark) *fields[i] = zip_number(v, 8), v += 8;
		x += 4 + n;
	}
}

size_t zip_stream_class::header_wanted() const
{
	// 30 bytes until the fixed part is in, then the whole header: a name of 8 bytes and an extra
	// field of 20 make 58.
	if (head.size() < local_header_size) return local_header_size;
	return local_header_size + zip_number(&head[26], 2) + zip_number(&head[28], 2);
}

int zip_stream_class::take_header(const char*& data, size_t& size)
{
	// The header may arrive over several feeds; the wanted length grows once the fixed part gives
	// the name and extra lengths.
	while (size > 0 && head.size() < header_wanted()) {
		size_t n = std::min(size, header_wanted() - head.size());
		head.insert(head.end(), data, data + n);
		data += n, size -= n;
		// Anything but a local header at the very start is left to the whole-archive reader.
		if (head.size() >= 4 && memcmp(head.data(), "PK\3\4", 4) != 0) {
			stage = stage_unsuited;
			return 0;
		}
	}
	return head.size() == header_wanted() ? start_entry() : 0;
}

int zip_stream_class::start_entry()
{
	flags = unsigned(zip_number(&head[6], 2));
	method = unsigned(zip_number(&head[8], 2));
	packed_size = zip_number(&head[18], 4);
	size = zip_number(&head[22], 4);
	size_t name_length = zip_number(&head[26], 2);
	name.assign(head.begin() + local_header_size, head.begin() + local_header_size + name_length);
	// The local zip64 field holds only size then packed size, so no offset is read here.
	uint64_t* sizes[3] = {&size, &packed_size, nullptr};
	read_zip64(&head[local_header_size + name_length], head.size() - local_header_size - name_length, sizes);
	// With a data descriptor the local sizes may not be final, so the size limit is checked only
	// when they are known, and a stored entry, whose end could not then be found, is unsuited.
	const bool known = !(flags & flag_descriptor);
	// What only the whole-archive reader explains is left to it: the user reads its reason.
	if ((flags & flag_encrypted) || (method != method_store && method != method_deflate) || (method == method_store && !known) ||
	    name != expect.name || (known && expect.max_size && size > expect.max_size)) {
		stage = stage_unsuited;
		return 0;
	}
	// A signature in `expect` is checked by replace_file_class at commit; the CRC is taken only
	// when neither signature is given.
	take_crc = expect.sig.empty() && expect.sha256.empty();
	crc = crc32(0, nullptr, 0);
	whole = method == method_deflate && known && size <= whole_cap && packed_size <= whole_cap;
	out = std::make_unique<replace_file_class>(out_path, &expect);
	// Stays failed if opening the file or the inflater fails, so any further feed stops.
	stage = stage_failed; // until the file and the inflater are ready
	if (int err = out->open()) return err;
	if (method == method_deflate && !whole) {
		inflater = std::make_unique<inflater_struct>();
		if (inflateInit2(&inflater->z, -MAX_WBITS) != Z_OK) return set_err_loc(12);
	}
	stage = stage_data;
	// An empty stored entry has no data, so the next byte already belongs to the tail.
	if (method == method_store && size == 0) stage = stage_tail;
	return 0;
}

int zip_stream_class::put(const unsigned char* data, size_t n)
{
	unpacked += n;
	if (take_crc) crc = crc32_z(crc, data, n);
	int err = out->write(data, n);
	// replace_file_class enforces expect.max_size, which catches descriptor entries whose size the
	// header could not give.
	if (err == err_file_too_large)
		return refuse(err, "holds '" + name + "' of more than " + std::to_string(expect.max_size) +
		                       " bytes, the most the directory file allows");
	if (err) stage = stage_failed;
	return err;
}

// A stored entry is copied as it comes; one inflated whole is gathered, unless its last piece holds all of it.
int zip_stream_class::take_packed(const char*& data, size_t& n)
{
	const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
	// Takes no more than the entry's remaining packed bytes; the rest of the chunk stays in data
	// for the tail.
	const size_t part = size_t(std::min<uint64_t>(n, packed_size - packed_in));
	packed_in += part, data += part, n -= part;
	const bool last = packed_in == packed_size;
	int err = 0;
	if (method == method_store) {
		err = put(in, part);
	} else if (last && packed.empty()) {
		err = inflate_whole(in, part);
	} else {
		if (packed.empty()) packed.reserve(size_t(packed_size));
		packed.insert(packed.end(), in, in + part);
		if (last) err = inflate_whole(packed.data(), packed.size());
	}
	if (!err && last) stage = stage_tail;
	return err;
}

int zip_stream_class::inflate_whole(const unsigned char* in, size_t n)
{
	static per_thread_class<whole_inflater_struct> inflaters;
	whole_inflater_struct& w = inflaters.get();
	// The per-thread buffer only grows; size + 1 keeps it non-empty even for an empty entry.
	if (w.out.size() <= size) w.out.resize(size_t(size) + 1); // never empty: zlib takes no null buffer
	switch (w.inflate_into(in, n, size_t(size))) {
	case whole_result::damaged: return refuse(err_archive_data, "is damaged: the packed data of '" + name + "' cannot be decoded");
	case whole_result::other_size: return refuse(err_archive_header, "is damaged: its header gives '" + name + "' another size than its data has");
	case whole_result::done: break;
	}
	std::vector<unsigned char>().swap(packed);
	return put(w.out.data(), size_t(size));
}

int zip_stream_class::take_data(const char*& data, size_t& n)
{
	if (method == method_store || whole) return take_packed(data, n);
	const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
	z_stream& z = inflater->z;
	z.next_in = const_cast<unsigned char*>(in);
	// avail_in is a uInt, so at most 1 GiB is offered per call; feed_bytes' loop brings the rest
	// back here.
	z.avail_in = uInt(std::min<size_t>(n, 1u << 30));
	const uInt given = z.avail_in;
	int rc = Z_OK;
	do {
		z.next_out = inflater->out;
		z.avail_out = inflate_buffer;
		rc = inflate(&z, Z_NO_FLUSH);
		if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
			return refuse(err_archive_data, "is damaged: the packed data of '" + name + "' cannot be decoded");
		if (int err = put(inflater->out, inflate_buffer - z.avail_out)) return err;
	} while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
	// Input past the end of the deflate stream is not counted as used; it stays in data for the
	// tail.
	const size_t used = given - z.avail_in;
	packed_in += used, data += used, n -= used;
	// With known sizes, taking more packed bytes than the header gives means the header is wrong.
	if (!(flags & flag_descriptor) && packed_in > packed_size)
		return refuse(err_archive_header, "is damaged: its header gives '" + name + "' another size than its data has");
	if (rc == Z_STREAM_END) stage = stage_tail;
	return 0;
}

int zip_stream_class::feed(const char* data, size_t n)
{
	return failed(feed_bytes(data, n));
}

int zip_stream_class::feed_bytes(const char* data, size_t n)
{
	while (n > 0) {
		int err = 0;
		switch (stage) {
		case stage_header: err = take_header(data, n); break;
		case stage_data: err = take_data(data, n); break;
		case stage_tail:
			// The tail should hold only the directory entry and end record; beyond 1 MiB it cannot
			// be a one-entry archive.
			if (tail.size() + n > tail_cap) return refuse(err_not_one_file, "holds more than the one file '" + expect.name + "'");
			tail.insert(tail.end(), data, data + n);
			return 0;
		// Bytes after an unsuited header are ignored; the caller switches to the whole-archive
		// reader.
		case stage_unsuited: return 0;
		case stage_failed: return set_err_loc(err_archive_data);
		}
		if (err) return err;
	}
	return 0;
}

// The directory's place and number of entries, from the end record (and its zip64 form).
struct stream_directory_struct {
	uint64_t entries = 0, size = 0, offset = 0;
};

static bool find_end_record(const std::vector<unsigned char>& tail, uint64_t tail_at, stream_directory_struct& d)
{
	if (tail.size() < end_record_size) return false;
	size_t at = tail.size() - end_record_size;
	while (memcmp(&tail[at], "PK\5\6", 4) != 0)
		if (at-- == 0) return false;
	d = {zip_number(&tail[at + 10], 2), zip_number(&tail[at + 12], 4), zip_number(&tail[at + 16], 4)};
	// A zip64 locator sits just before the end record; the record offset it gives (at - 12) must
	// fall inside the tail, wholly before the end record.
	if (at < 20 || memcmp(&tail[at - 20], "PK\6\7", 4) != 0) return true;
	uint64_t record = zip_number(&tail[at - 12], 8);
	if (record < tail_at || record - tail_at + 56 > at || memcmp(&tail[record - tail_at], "PK\6\6", 4) != 0) return false;
	const unsigned char* r = &tail[record - tail_at];
	d = {zip_number(r + 32, 8), zip_number(r + 40, 8), zip_number(r + 48, 8)};
	return true;
}

int zip_stream_class::check_directory()
{
	const std::string mismatch = "is damaged: its directory does not describe the entry it holds";
	// The archive begins with the local header at offset 0, so the tail begins right after the
	// header and the packed bytes.
	const uint64_t tail_at = head.size() + packed_in; // where the tail begins in the archive
	stream_directory_struct d;
	if (!find_end_record(tail, tail_at, d)) return refuse(err_archive_header, "is damaged: its directory cannot be read");
	if (d.entries != 1)
		return refuse(err_not_one_file, "holds " + std::to_string(d.entries) + " entries, not only the file '" + expect.name + "'");
	// Between the data and the directory there is nothing, or the data descriptor the local header announced.
	const uint64_t gap = d.offset - tail_at;
	// A descriptor is 12 or 16 bytes (without or with its signature), or 20 or 24 with 8-byte
	// sizes.
	const bool gap_fits = (flags & flag_descriptor) ? gap == 12 || gap == 16 || gap == 20 || gap == 24 : gap == 0;
	if (d.offset < tail_at || !gap_fits || gap + directory_entry_size > tail.size() || memcmp(&tail[gap], "PK\1\2", 4) != 0)
		return refuse(err_archive_header, mismatch);
	const unsigned char* e = &tail[gap];
	const size_t name_length = zip_number(e + 28, 2), extra = zip_number(e + 30, 2);
	if (gap + directory_entry_size + name_length + extra > tail.size()) return refuse(err_archive_header, mismatch);
	uint64_t packed = zip_number(e + 20, 4), whole = zip_number(e + 24, 4), offset = zip_number(e + 42, 4);
	uint64_t* fields[3] = {&whole, &packed, &offset};
	read_zip64(e + directory_entry_size + name_length, extra, fields);
	std::string listed(reinterpret_cast<const char*>(e) + directory_entry_size, name_length);
	// The listed entry must be this one: same name and method, not encrypted, at offset 0, with
	// sizes equal to the bytes streamed; with known sizes the local header's must match as well.
	if (listed != name || zip_number(e + 10, 2) != method || (zip_number(e + 8, 2) & flag_encrypted) || offset != 0 ||
	    packed != packed_in || whole != unpacked || (!(flags & flag_descriptor) && (packed_size != packed_in || size != unpacked)))
		return refuse(err_archive_header, mismatch);
	const unsigned mode = unsigned(zip_number(e + 38, 4) >> 16);
	// Host 3 in the high byte of version-made-by, with a link file type in the external
	// attributes, marks a Unix symbolic link.
	if (zip_number(e + 4, 2) >> 8 == 3 && (mode & 0170000) == 0120000)
		return refuse(err_archive_link, "holds a link '" + name + "' where the file '" + expect.name + "' should be");
	if (take_crc && zip_number(e + 16, 4) != crc)
		return refuse(err_archive_crc, "is damaged: the CRC check of '" + name + "' failed");
	return 0;
}

int zip_stream_class::finish()
{
	return failed(finish_entry());
}

// A refused archive leaves no temporary file behind, even while its pass is kept.
int zip_stream_class::failed(int err)
{
	// Resetting out destroys replace_file_class before any commit, which removes its temporary
	// file.
	if (err) out.reset();
	return logged_zip_failure(err, out_path);
}

int zip_stream_class::finish_entry()
{
	// Fewer than 4 bytes cannot be told apart from a non-zip, so the whole-archive reader decides.
	if (stage == stage_header && head.size() < 4) stage = stage_unsuited; // too short to tell what it is
	if (stage == stage_unsuited) return 0;
	if (stage == stage_header || stage == stage_data) return refuse(err_archive_truncated, refusal_truncated);
	if (stage != stage_tail) return set_err_loc(err_archive_data);
	// The directory is checked before commit, so a mismatch never replaces the target.
	if (int err = check_directory()) return err;
	int err = out->commit();
	if (err == err_wrong_signature)
		return refuse(err, "holds a '" + expect.name + "' that is not the one the directory file lists: " +
		                       "the archive is damaged or out of date");
	return err;
}

int zip_file_in_one_pass(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect)
{
	sys_file_class file;
	// When the archive cannot be opened here, the whole-archive reader tries and reports why.
	if (open_for_reading(zip_file, file)) return zip_to_one_file(zip_file, out_directory, expect);
	zip_stream_class pass(out_directory, expect, expect.archive_name.empty() ? zip_file : expect.archive_name);
	static per_thread_class<std::vector<char>> buffers;
	std::vector<char>& buf = buffers.get();
	buf.resize(1 << 20);
	for (;;) {
		size_t got = 0;
		if (int err = file.read(buf.data(), buf.size(), got)) return set_err_loc(err);
		if (got == 0) break;
		if (int err = pass.feed(buf.data(), got)) return err;
		// Unsuited is set only before any output file is created, so falling back leaves nothing
		// behind.
		if (pass.unsuited()) return zip_to_one_file(zip_file, out_directory, expect);
	}
	int err = pass.finish();
	// finish may also find the input too short to tell, and then falls back as well.
	return pass.unsuited() ? zip_to_one_file(zip_file, out_directory, expect) : err;
}
