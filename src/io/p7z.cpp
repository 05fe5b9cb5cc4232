/*
 * Unpacks 7z archives through archive_reader_class, which is given p7z_kind: the format's name,
 * p7z_check_header and libarchive's 7z support.
 */
#include "io/p7z.h"

#include "io/files.h"
#include "io/archive_read.h"
#include "io/p7z_header.h"


static const archive_format_struct p7z_kind = {"7z", p7z_check_header, archive_read_support_format_7zip, 0};

// The item's name, when it is a plain file whose name stays inside the output folder; else empty.
// Links could point anywhere.
static std::string plain_file_name(struct archive_entry* item)
{
	std::string name = archive_reader_class::name_of(item);
	// Hard links and anything but a regular file are refused along with names that leave the
	// folder.
	if (archive_entry_filetype(item) != AE_IFREG || archive_entry_hardlink(item) || !entry_name_stays_inside(name))
		return "";
	return name;
}

static int extract_items(archive_reader_class& archive, const std::string& out_directory)
{
	for (;;) {
		struct archive_entry* item;
		if (int err = archive.next(item)) return err;
		if (!item) return 0;
		// Folders are skipped, not made: the output folders must exist already.
		if (archive_entry_filetype(item) == AE_IFDIR) continue;
		std::string name = plain_file_name(item);
		// One unsafe item ends the whole extraction with 20001; files written before it stay
		// written.
		if (name.empty())
			return archive.refuse(20001, "holds '" + archive_reader_class::name_of(item) +
			                                 "', a link or a name that leaves its folder");
		replace_file_class out(out_directory + name);
		int err = archive.copy_to(out, item, 0);
		// Commit runs only after a complete copy, so a failed copy never replaces the existing
		// file.
		if (!err) err = out.commit();
		if (err) return err;
	}
}

int p7z_to_file(const std::string& zip_file, const std::string& out_directory)
{
	archive_reader_class archive(p7z_kind, zip_file);
	int err = archive.open();
	return err ? err : extract_items(archive, out_directory);
}

int p7z_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect)
{
	// The expected entry name is handed to the reader as well.
	archive_reader_class archive(p7z_kind, zip_file, expect.archive_name);
	int err = archive.open();
	return err ? err : archive_to_one_file(archive, out_directory, expect);
}
