/*
 * Reads archives through libarchive for the installer and turns each failure into one numbered
 * refusal with a readable sentence, kept as the latest for the thread that met it. open opens the
 * file, lets the format's check fill a view that may cut the file short and add a rewritten
 * header, then feeds libarchive through read and seek callbacks over that view. next, copy_to and
 * failure walk the entries, stream each through a fixed chunk into a replacement file, and sort
 * libarchive's messages into refusals. archive_to_one_file chains these for an archive that must
 * hold exactly one expected file, checked by name, type and size before it is committed.
 */
#include "io/archive_read.h"
#include "runtime/source_place.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "io/p7z.h"
#include "io/p7z_header.h"
#include "runtime/diag_log.h"
#include "runtime/per_thread.h"

// Reads from the file come in pieces of at most 128 KiB, the size of stream.buf; the in-memory
// tail is served in pieces of the same bound.
static const size_t read_size = 1 << 17;
// Items stream through a buffer of this size, whatever size they claim.
static const size_t chunk_size = 1 << 20;

// The latest refusal on this thread, for archive_failure_reason: the pool unpacks on workers.
static thread_local int reason_code = 0;
// This thread's sentence for the refusal in reason_code; open clears both on the thread that
// opens.
static per_thread_class<std::string> reason_texts;

// Makes the refusal this thread's latest, logs the sentence built from the file name that
// get_file_with_path takes from path, and returns the code with its source place attached.
int archive_refusal(int code, const char* kind, const std::string& path, const std::string& what,
                    source_place where)
{
	std::string file;
	get_file_with_path(file, path);
	reason_code = code;
	std::string& reason_text = reason_texts.get();
	reason_text = std::string("The ") + kind + " archive '" + file + "' " + what;
	diag_log_here() << reason_text << ".\n";
	return set_err_loc(code, where);
}

const char* const refusal_encrypted = "is encrypted, and this installer does not read encrypted archives";
const char* const refusal_truncated = "is damaged: it is truncated";

std::string refusal_method(const std::string& name)
{
	return "uses the compression method " + name + ", which this installer does not read";
}

std::string refusal_memory(uint64_t bytes)
{
	// The need is rounded up to whole MiB and the limit down: 1 MiB plus one byte reads as 2 MiB.
	return "needs " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB of memory to unpack, more than the " +
	       std::to_string(p7z_decoder_memory_limit >> 20) + " MiB this installer allows";
}

std::string archive_failure_reason(int code)
{
	// The stored sentence is used only for the latest refusal on this thread; any other code gets
	// its error string, or "Error N" when that is empty.
	if (code == reason_code && !reason_texts.get().empty()) return reason_texts.get();
	std::string text = error_str(code);
	return text.empty() ? "Error " + std::to_string(code) : text;
}

la_ssize_t SzFileReadImp(struct archive* reader, void* stream, const void** buf)
{
	archive_stream_struct& s = *(archive_stream_struct*)stream;
	const archive_check_struct& view = *s.view;
	if (s.pos >= view.cut) { // the rewritten header
		uint64_t at = s.pos - view.cut;
		size_t n = at < view.tail.size() ? std::min(read_size, size_t(view.tail.size() - at)) : 0;
		*buf = view.tail.data() + at;
		s.pos += n;
		return la_ssize_t(n);
	}
	size_t n = 0;
	// File reads stop at cut, so the original bytes beyond it are never seen; with no cut
	// (UINT64_MAX) the bound is just read_size.
	if (int err = s.file.read_at(s.pos, s.buf.get(), size_t(std::min<uint64_t>(read_size, view.cut - s.pos)), n)) {
		archive_set_error(reader, err, "read failed");
		return ARCHIVE_FATAL;
	}
	// Bytes within check.start replace what the file holds there: with a 32-byte start and pos 0,
	// the first 32 bytes handed out come from start.
	for (uint64_t i = s.pos; i < view.start.size() && i < s.pos + uint64_t(n); ++i) s.buf[i - s.pos] = char(view.start[i]);
	*buf = s.buf.get();
	s.pos += uint64_t(n);
	return la_ssize_t(n);
}

la_int64_t SzFileSeekImp(struct archive*, void* stream, la_int64_t offset, int whence)
{
	archive_stream_struct& s = *(archive_stream_struct*)stream;
	// SEEK_END counts from stream.size, which ends with the tail when a header was rewritten; a
	// target before 0 is refused, one past the end is accepted.
	la_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? la_int64_t(s.pos) : la_int64_t(s.size);
	if (offset < -base) return ARCHIVE_FATAL;
	s.pos = uint64_t(base + offset);
	return la_int64_t(s.pos);
}

archive_reader_class::archive_reader_class(const archive_format_struct& kind_, const std::string& path_,
                                           const std::string& shown)
	: kind(kind_), path(path_)
{
	check.shown = shown.empty() ? path : shown;
}

archive_reader_class::~archive_reader_class()
{
	if (reader) archive_read_free(reader);
}

int archive_reader_class::refuse(int code, const std::string& what, source_place where) const
{
	return archive_refusal(code, kind.name, check.shown, what, where);
}

int archive_reader_class::open()
{
	// Clears this thread's refusal so archive_failure_reason cannot report one left by an earlier
	// archive.
	reason_code = 0;
	reason_texts.get().clear();
	sys_status_struct st;
	int err = open_for_reading(path, stream.file);
	if (!err) err = stream.file.status(st);
	// A kind may give its own code for an archive that cannot be opened; otherwise the system
	// error passes through.
	if (err) return refuse(kind.unopened ? kind.unopened : err, "cannot be opened: " + error_str(err));
	if (int err = kind.check(path, check)) return err;
	if (check.items == 0) return 0; // nothing to read, and a reader may take no entries for no archive
	// The file's own size, unless check set a cut; then the kept part plus the tail: cut 1000 with
	// a 200-byte tail gives 1200.
	stream.size = check.cut == UINT64_MAX ? st.size : check.cut + check.tail.size();
	stream.view = &check;
	stream.buf.reset(new (std::nothrow) char[read_size]);
	chunk.reset(new (std::nothrow) char[chunk_size]);
	reader = archive_read_new();
	// A failed allocation of either buffer or of the reader returns an error code here instead of
	// throwing.
	if (!stream.buf || !chunk || !reader) return set_err_loc(12);
	utf8_names = std::make_unique<sys_utf8_names_class>();
	kind.support(reader);
	archive_read_set_read_callback(reader, SzFileReadImp);
	archive_read_set_seek_callback(reader, SzFileSeekImp);
	// The callbacks get the address of stream, so this object must stay in place while the reader
	// lives.
	archive_read_set_callback_data(reader, &stream);
	return archive_read_open1(reader) == ARCHIVE_OK ? 0 : failure("opening", "");
}

int archive_reader_class::next(struct archive_entry*& item)
{
	item = nullptr;
	if (!reader) return 0;
	int rc = archive_read_next_header(reader, &item);
	if (rc == ARCHIVE_EOF) item = nullptr;
	// libarchive warnings count as success; at the end of the archive item is null and the result
	// 0.
	return rc == ARCHIVE_EOF || rc >= ARCHIVE_WARN ? 0 : failure("reading an item's header in", "");
}

std::string archive_reader_class::name_of(struct archive_entry* item)
{
	const char* name = archive_entry_pathname_utf8(item);
	if (!name) name = archive_entry_pathname(item);
	return name ? name : "";
}

// libarchive says which check failed only in its message.
int archive_reader_class::failure(const char* doing, const std::string& item_name, source_place where) const
{
	const char* said = archive_error_string(reader);
	std::string message = said ? said : "";
	diag_log_here() << "The archive reader failed " << doing << " " << path << ": " << message << "\n";
	auto says = [&](const char* what) { return message.find(what) != std::string::npos; };
	// Order matters: an out-of-memory errno wins over any message, and the substring tests run
	// from truncation down, so a message matching several gets the first refusal.
	if (archive_errno(reader) == ENOMEM) return refuse(12, "needs more memory to unpack than the machine gives", where);
	if (says("runcated") || says("Premature end")) return refuse(err_archive_truncated, refusal_truncated, where);
	if (says("ncrypt") || says("assphrase")) return refuse(err_archive_encrypted, refusal_encrypted, where);
	if (says("codec") || says("nsupported"))
		return refuse(err_archive_method, "uses a compression method this installer does not read", where);
	if (says("wrong size"))
		return refuse(err_archive_header, "is damaged: its header gives '" + item_name + "' another size than its data has",
		              where);
	if (says("CRC")) {
		std::string of = item_name.empty() ? "its header" : "'" + item_name + "'";
		return refuse(err_archive_crc, "is damaged: the CRC check of " + of + " failed", where);
	}
	// With no item name the failure is put on the header, with one on that item's packed data.
	if (item_name.empty()) return refuse(err_archive_header, "is damaged: its header cannot be read", where);
	return refuse(err_archive_data, "is damaged: the packed data of '" + item_name + "' cannot be decoded", where);
}

int archive_reader_class::copy_to(replace_file_class& out, struct archive_entry* item, uint64_t max_size)
{
	std::string name = name_of(item);
	// Encryption is refused before out is opened, so no output is started for it.
	if (archive_entry_is_encrypted(item)) return refuse(err_archive_encrypted, refusal_encrypted);
	if (int err = out.open()) return err;
	bool sized = archive_entry_size_is_set(item);
	uint64_t size = uint64_t(archive_entry_size(item)), total = 0;
	for (;;) {
		la_ssize_t n = archive_read_data(reader, chunk.get(), chunk_size);
		if (n < 0) return failure("unpacking", name);
		if (n == 0) break;
		total += uint64_t(n);
		// A chunk that takes the total past the header's size is not written, and the check below
		// reports it: a header of 100 bytes with 150 of data reads "and its data more", with 80
		// "and its data 80".
		if (sized && total > size) break;
		if (int err = out.write(chunk.get(), size_t(n))) {
			// Only the output's size limit becomes an archive refusal naming max_size; other write
			// errors return as they are.
			if (err != err_file_too_large) return err;
			return refuse(err, "holds '" + name + "' of more than " + std::to_string(max_size) +
			                       " bytes, the most the directory file allows");
		}
	}
	if (sized && total != size)
		return refuse(err_archive_header, "is damaged: its header gives '" + name + "' " + std::to_string(size) +
		                                      " bytes, and its data " + (total > size ? "more" : std::to_string(total)));
	return 0;
}

// The first item must be the expected file, and the only one.
static int check_only_item(archive_reader_class& a, struct archive_entry* item, const one_file_struct& expect)
{
	const std::string& want = expect.name;
	// A null item means the archive ended before any entry.
	if (!item) return a.refuse(err_not_one_file, "holds no file, where it should hold '" + want + "'");
	std::string name = archive_reader_class::name_of(item);
	unsigned type = archive_entry_filetype(item);
	if (type == AE_IFDIR)
		return a.refuse(err_archive_folder, "holds a folder '" + name + "' where the file '" + want + "' should be");
	// Anything but a plain file, or a hard-link entry, is refused as a link.
	if (type != AE_IFREG || archive_entry_hardlink(item))
		return a.refuse(err_archive_link, "holds a link '" + name + "' where the file '" + want + "' should be");
	if (name != want) return a.refuse(err_archive_name, "holds '" + name + "' in place of '" + want + "'");
	uint64_t size = uint64_t(archive_entry_size(item));
	// The limit applies only when the directory file gives one (nonzero) and the entry states its
	// size.
	if (expect.max_size && archive_entry_size_is_set(item) && size > expect.max_size)
		return a.refuse(err_file_too_large, "holds '" + name + "' of " + std::to_string(size) + " bytes, more than the " +
		                                        std::to_string(expect.max_size) + " the directory file allows");
	return 0;
}

int archive_to_one_file(archive_reader_class& a, const std::string& out_directory, const one_file_struct& expect)
{
	// The entry count from the format's check lets an archive with several entries be refused
	// before anything is unpacked.
	if (a.check.items > 1)
		return a.refuse(err_not_one_file, "holds " + std::to_string(a.check.items) + " entries, not only the file '" +
		                                      expect.name + "'");
	struct archive_entry* item;
	if (int err = a.next(item)) return err;
	if (int err = check_only_item(a, item, expect)) return err;
	// out_directory is joined to the name as it stands, with no separator added.
	replace_file_class out(out_directory + expect.name, &expect);
	if (int err = a.copy_to(out, item, expect.max_size)) return err;
	// The next read must find the end; a further entry refuses the archive before commit, after
	// the first file's data was already copied.
	if (int err = a.next(item)) return err;
	if (item) return a.refuse(err_not_one_file, "holds more than the one file '" + expect.name + "'");
	int err = out.commit();
	// A signature mismatch found at commit becomes a refusal that blames the archive; other commit
	// results return unchanged.
	if (err == err_wrong_signature)
		return a.refuse(err, "holds a '" + expect.name + "' that is not the one the directory file lists: " +
		                         "the archive is damaged or out of date");
	return err;
}
