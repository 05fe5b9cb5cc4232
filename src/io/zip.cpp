#include "io/zip.h"

#include <cstring>
#include <memory>
#include <new>

#include "io/files.h"
#include "io/replace_file.h"
#include "runtime/diag_log.h"


// Entries are streamed through a buffer of at most this size, whatever size they claim.
static const uint64_t chunk_size = 1 << 20;

int unzip_symlink(unzFile, const std::string&, const unz_file_info64&) { return 0; }

int unzip_resource_fork(unzFile, const std::string&, const unz_file_info64&) { return 0; }

// Copies the open entry into `out`; it must hold exactly the size its header gives.
static int copy_entry(unzFile zip, replace_file_class& out, uint64_t size)
{
	// One byte more than expected shows an entry longer than its header says.
	uint64_t cap = size < chunk_size ? size + 1 : chunk_size;
	std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
	if (!buf) return set_err_loc(12);
	uint64_t total = 0;
	for (;;) {
		int n = unzReadCurrentFile(zip, buf.get(), (unsigned)cap);
		if (n < 0) return set_err_loc(20002);
		if (n == 0) break;
		total += (uint64_t)n;
		if (total > size) return set_err_loc(20002);
		if (int err = out.write(buf.get(), (size_t)n)) return err;
	}
	return total == size ? 0 : set_err_loc(20002);
}

static int unzip_checked(unzFile zip, const std::string& inPath, const unz_file_info64& info,
                         const one_file_struct* check)
{
	int err = unzOpenCurrentFile(zip);
	if (err != UNZ_OK) {
		set_err_loc(err);
	} else {
		replace_file_class out(inPath, check);
		err = out.open();
		if (!err) err = copy_entry(zip, out, info.uncompressed_size);
		// Closing the entry checks its CRC once all of it has been read.
		int close_err = unzCloseCurrentFile(zip);
		if (!err && close_err != UNZ_OK) err = set_err_loc(close_err);
		if (!err) err = out.commit();
	}
	if (err)
		diag_log_here() << "Zip to file failed with error " << err << ". file = " << sErrFile << " line = " << sErrLine
		    << ". inFile=" << inPath << ".\n";
	return err;
}

int unzip_file(unzFile zip, const std::string& inPath, const unz_file_info64& info)
{
	return unzip_checked(zip, inPath, info, nullptr);
}

static bool is_mac_resource(const char* name) { return strncmp(name, "__MACOSX", 8) == 0; }

static bool is_symlink(const unz_file_info64& info) { return ((info.external_fa >> 16) & 0xA000) == 0xA000; }

// The current entry's name and information; 0 or the error code, logged.
static int entry_info(unzFile zip, char (&name)[256], unz_file_info64& info)
{
	int err = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
	if (err != UNZ_OK) {
		diag_log_here() << "unzGetCurrentFileInfo err != UNZ_OK! err=" << err << "\n";
		return set_err_loc(err);
	}
	// A name cut short at the buffer or at an embedded zero would be written under another name.
	if (info.size_filename >= sizeof name || strlen(name) != info.size_filename || !entry_name_stays_inside(name))
		return set_err_loc(20002);
	return 0;
}

// Writes, creates or skips an entry.
static int write_entry(unzFile zip, const std::string& out_directory, const char* name, const unz_file_info64& info)
{
	if (name[info.size_filename - 1] == '/') {
		if (is_mac_resource(name)) return 0;
		int err = make_folder(out_directory + name);
		return show_make_dir_err(err) ? err : 0;
	}
	if (is_mac_resource(name)) return unzip_resource_fork(zip, out_directory + name, info);
	if (is_symlink(info)) return unzip_symlink(zip, out_directory + name, info);
	return unzip_file(zip, out_directory + name, info);
}

static int extract_entry(unzFile zip, const std::string& out_directory)
{
	char name[256];
	unz_file_info64 info;
	int err = entry_info(zip, name, info);
	if (!err) err = write_entry(zip, out_directory, name, info);
	if (err) diag_log_here() << "UNZIP zip_to_file failed with err=" << err << "\n";
	return err;
}

static unzFile open_zip(const std::string& zip_file)
{
	unzFile zip = unzOpen64(zip_file.c_str());
	if (!zip) {
		diag_log_here() << "OK I am about to report that I could not open a zip file for extraction!\n"
		    << "That incoming file is " << zip_file << "\n"
		    << "In c-form, it is " << zip_file.c_str() << "\n"
		    << "The size is " << zip_file.size() << "\n";
		set_err_loc(20001);
	}
	return zip;
}

static int close_zip(unzFile zip, int err, const std::string& zip_file, const std::string& out_directory)
{
	unzClose(zip);
	if (err)
		diag_log_here() << "Zip to file failed with error err = " << err << ". file = " << sErrFile << " line = " << sErrLine
		    << ". zip_file=" << zip_file << ", out_directory=" << out_directory << ".\n";
	return err;
}

int zip_to_file(const std::string& zip_file, const std::string& out_directory)
{
	unzFile zip = open_zip(zip_file);
	if (!zip) return 20001;
	int err = 0;
	for (int step = unzGoToFirstFile(zip); step != UNZ_END_OF_LIST_OF_FILE; step = unzGoToNextFile(zip)) {
		if (step != UNZ_OK) {
			err = set_err_loc(step);
			break;
		}
		if ((err = extract_entry(zip, out_directory))) break;
	}
	return close_zip(zip, err, zip_file, out_directory);
}

// The archive's only entry, checked against what it must be before anything is written.
static int extract_only_entry(unzFile zip, const std::string& out_directory, const one_file_struct& expect)
{
	unz_global_info64 global;
	if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry != 1)
		return set_err_loc(err_not_one_file);
	int err = unzGoToFirstFile(zip);
	if (err != UNZ_OK) return set_err_loc(err);
	char name[256];
	unz_file_info64 info;
	if ((err = entry_info(zip, name, info))) return err;
	if (expect.name != name || is_symlink(info)) return set_err_loc(err_not_one_file);
	if (expect.max_size && info.uncompressed_size > expect.max_size)
		return set_err_loc(err_file_too_large);
	return unzip_checked(zip, out_directory + name, info, &expect);
}

int zip_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect)
{
	unzFile zip = open_zip(zip_file);
	if (!zip) return 20001;
	return close_zip(zip, extract_only_entry(zip, out_directory, expect), zip_file, out_directory);
}
