/*
 * Unpacks zip archives through the seekable archive reader. zip_to_file walks every entry in
 * archive order and hands each to write_entry, which checks that the name stays inside the output
 * folder, then makes a folder, skips link and __MACOSX entries, or writes a file through
 * replace_file_class, so a failed entry leaves the old file in place. zip_to_one_file instead
 * passes the opened reader to archive_to_one_file, which checks the entry against `expect`.
 * Failures are logged with the place recorded in sErrFile and sErrLine, then returned.
 */
#include "io/zip.h"

#include "io/files.h"
#include "io/zip_header.h"
#include "runtime/diag_log.h"


// The seekable reader takes the directory at the end as the truth, as every zip reader should.
static const archive_format_struct zip_kind = {"zip", zip_check_header, archive_read_support_format_zip_seekable,
                                             20001};

// Returns 0 without reading anything, so nothing is created for the entry and extraction goes on.
int unzip_symlink(archive_reader_class&, const std::string&, struct archive_entry*) { return 0; }

int unzip_resource_fork(archive_reader_class&, const std::string&, struct archive_entry*) { return 0; }

int logged_zip_failure(int err, const std::string& in_file)
{
	if (err)
		diag_log_here() << "Zip to file failed with error " << err << ". file = " << sErrFile << " line = " << sErrLine
		    << ". inFile=" << in_file << ".\n";
	return err;
}

int unzip_file(archive_reader_class& zip, const std::string& inPath, struct archive_entry* info)
{
	// No check is passed, so any size and content is accepted. If copy_to fails, commit is never
	// called and the destructor drops the temporary file, leaving the existing file at inPath as
	// it was.
	replace_file_class out(inPath);
	int err = zip.copy_to(out, info, 0);
	if (!err) err = out.commit();
	return logged_zip_failure(err, inPath);
}

// Matches any name whose first eight characters are "__MACOSX", folder or file; shorter names
// never match.
static bool is_mac_resource(const std::string& name) { return name.compare(0, 8, "__MACOSX") == 0; }

// Writes, creates or skips an entry.
static int write_entry(archive_reader_class& zip, const std::string& out_directory, const std::string& name,
                       struct archive_entry* info)
{
	// Checked before any folder or file is touched, so an entry such as '../x' stops extraction
	// with nothing written for it.
	if (!entry_name_stays_inside(name))
		return zip.refuse(20002, "holds an entry '" + name + "' that would land outside its folder");
	unsigned type = archive_entry_filetype(info);
	if (type == AE_IFDIR) {
		if (is_mac_resource(name)) return 0;
		int err = make_folder(out_directory + name);
		// Only errors that show_make_dir_err picks are returned; any other is dropped and
		// extraction goes on.
		return show_make_dir_err(err) ? err : 0;
	}
	// Tested before the link type, so a link below __MACOSX goes to unzip_resource_fork.
	if (is_mac_resource(name)) return unzip_resource_fork(zip, out_directory + name, info);
	if (type == AE_IFLNK) return unzip_symlink(zip, out_directory + name, info);
	return unzip_file(zip, out_directory + name, info);
}

static int open_zip(archive_reader_class& zip)
{
	int err = zip.open();
	if (err == 20001)
		diag_log_here() << "OK I am about to report that I could not open a zip file for extraction!\n"
		    << "That incoming file is " << zip.path << "\n"
		    << "In c-form, it is " << zip.path.c_str() << "\n"
		    << "The size is " << zip.path.size() << "\n";
	return err;
}

static int close_zip(int err, const std::string& zip_file, const std::string& out_directory)
{
	if (err)
		diag_log_here() << "Zip to file failed with error err = " << err << ". file = " << sErrFile << " line = " << sErrLine
		    << ". zip_file=" << zip_file << ", out_directory=" << out_directory << ".\n";
	return err;
}

static int extract_entries(archive_reader_class& zip, const std::string& out_directory)
{
	for (;;) {
		struct archive_entry* info;
		if (int err = zip.next(info)) {
			diag_log_here() << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
			return err;
		}
		// A null entry with no error marks the end of the archive. The first failing entry stops
		// the loop, and entries already written stay.
		if (!info) return 0;
		std::string name = archive_reader_class::name_of(info);
		if (int err = write_entry(zip, out_directory, name, info)) {
			diag_log_here() << "UNZIP zip_to_file failed with err=" << err << "\n";
			return err;
		}
	}
}

int zip_to_file(const std::string& zip_file, const std::string& out_directory)
{
	archive_reader_class zip(zip_kind, zip_file);
	int err = open_zip(zip);
	if (!err) err = extract_entries(zip, out_directory);
	return close_zip(err, zip_file, out_directory);
}

int zip_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect)
{
	archive_reader_class zip(zip_kind, zip_file, expect.archive_name);
	int err = open_zip(zip);
	if (err) return close_zip(err, zip_file, out_directory);
	// The result is logged once here against the output path and again in close_zip against the
	// archive; an open failure skips this first log.
	err = logged_zip_failure(archive_to_one_file(zip, out_directory, expect), out_directory + expect.name);
	return close_zip(err, zip_file, out_directory);
}
