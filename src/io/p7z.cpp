#include "io/p7z.h"

#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "io/files.h"
#include "io/replace_file.h"
#include "io/p7z_header.h"


static const size_t read_size = 1 << 17;
static const size_t chunk_size = 1 << 20;

struct p7z_stream_struct {
	int fd = -1;
	std::unique_ptr<char[]> buf{new char[read_size]};
};

la_ssize_t SzFileReadImp(struct archive* reader, void* stream, const void** buf)
{
	p7z_stream_struct* s = (p7z_stream_struct*)stream;
	ssize_t n;
	do n = read(s->fd, s->buf.get(), read_size);
	while (n < 0 && errno == EINTR);
	if (n < 0) archive_set_error(reader, errno, "read failed");
	*buf = s->buf.get();
	return n;
}

la_int64_t SzFileSeekImp(struct archive*, void* stream, la_int64_t offset, int whence)
{
	off_t pos = lseek(((p7z_stream_struct*)stream)->fd, offset, whence);
	return pos < 0 ? ARCHIVE_FATAL : pos;
}

// Decodes the current item into `out`, which is left for the caller to commit.
static int decode_item(struct archive* reader, replace_file_class& out, char* buf)
{
	if (int err = out.open()) return err;
	for (;;) {
		la_ssize_t n = archive_read_data(reader, buf, chunk_size);
		if (n < 0) return set_err_loc(20002);
		if (n == 0) return 0;
		if (int err = out.write(buf, (size_t)n)) return err;
	}
}

static int extract_item(struct archive* reader, const std::string& out_path, char* buf)
{
	replace_file_class out(out_path);
	int err = decode_item(reader, out, buf);
	return err ? err : out.commit();
}

// The item's name, when it is a plain file whose name stays inside the output folder; else null.
// Links could point anywhere.
static const char* plain_file_name(struct archive_entry* item)
{
	const char* name = archive_entry_pathname_utf8(item);
	if (!name) name = archive_entry_pathname(item);
	if (archive_entry_filetype(item) != AE_IFREG || archive_entry_hardlink(item) || !name ||
	    !entry_name_stays_inside(name))
		return nullptr;
	return name;
}

static int extract_items(struct archive* reader, const std::string& out_directory)
{
	std::unique_ptr<char[]> buf(new (std::nothrow) char[chunk_size]);
	if (!buf) return set_err_loc(12);
	for (;;) {
		struct archive_entry* item;
		int rc = archive_read_next_header(reader, &item);
		if (rc == ARCHIVE_EOF) return 0;
		if (rc < ARCHIVE_WARN) return set_err_loc(20001);
		if (archive_entry_filetype(item) == AE_IFDIR) continue;
		const char* name = plain_file_name(item);
		if (!name) return set_err_loc(20001);
		if (int err = extract_item(reader, out_directory + name, buf.get())) return err;
	}
}

// The archive's only item, written when it is what `expect` says and nothing follows it.
static int extract_only_item(struct archive* reader, const std::string& out_directory, const one_file_struct& expect)
{
	std::unique_ptr<char[]> buf(new (std::nothrow) char[chunk_size]);
	if (!buf) return set_err_loc(12);
	struct archive_entry* item;
	if (archive_read_next_header(reader, &item) < ARCHIVE_WARN) return set_err_loc(20001);
	const char* name = plain_file_name(item);
	if (!name || expect.name != name) return set_err_loc(err_not_one_file);
	if (expect.max_size && archive_entry_size_is_set(item) && uint64_t(archive_entry_size(item)) > expect.max_size)
		return set_err_loc(err_file_too_large);
	replace_file_class out(out_directory + name, &expect);
	if (int err = decode_item(reader, out, buf.get())) return err;
	int rc = archive_read_next_header(reader, &item);
	if (rc != ARCHIVE_EOF) return set_err_loc(rc < ARCHIVE_WARN ? 20001 : err_not_one_file);
	return out.commit();
}

// Opens the archive and hands it to `extract`; 0 or the error code.
template <class F> static int with_reader(const std::string& zip_file, F extract)
{
	if (int err = p7z_check_header(zip_file)) return err;
	p7z_stream_struct stream;
	stream.fd = open(zip_file.c_str(), O_RDONLY | O_CLOEXEC);
	if (stream.fd < 0) return set_err_loc(errno);
	struct archive* reader = archive_read_new();
	int err;
	if (!reader) {
		err = set_err_loc(12);
	} else {
		archive_read_support_format_7zip(reader);
		archive_read_set_read_callback(reader, SzFileReadImp);
		archive_read_set_seek_callback(reader, SzFileSeekImp);
		archive_read_set_callback_data(reader, &stream);
		err = archive_read_open1(reader) == ARCHIVE_OK ? extract(reader) : set_err_loc(20001);
		archive_read_free(reader);
	}
	close(stream.fd);
	return err;
}

int p7z_to_file(const std::string& zip_file, const std::string& out_directory)
{
	return with_reader(zip_file, [&](struct archive* reader) { return extract_items(reader, out_directory); });
}

int p7z_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect)
{
	return with_reader(zip_file,
	                   [&](struct archive* reader) { return extract_only_item(reader, out_directory, expect); });
}
