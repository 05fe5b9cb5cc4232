#pragma once
// Unpacking zip archives into a folder. Results are 0 or an error code (see error_str), and every
// refusal leaves its reason for archive_failure_reason (archive_read.h).
#include <string>

#include "io/files.h"
#include "io/archive_read.h"

// Writes every entry of the archive below `out_directory` (ends with '/'), in archive order. Folder
// entries create one folder each; other output folders must exist. Existing files are replaced.
int zip_to_file(const std::string& zip_file, const std::string& out_directory);
// Writes the one file a per-file archive holds below `out_directory`, replacing the file there only
// when it is what `expect` says (else err_not_one_file, err_archive_link, err_archive_folder,
// err_archive_name, err_file_too_large or err_wrong_signature, and nothing is written).
int zip_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect);
// Writes `err`, when there is one, to the log with where it was found and the file unpacked; returns it.
int logged_zip_failure(int err, const std::string& in_file);
// Writes the archive's current entry to `inPath`.
int unzip_file(archive_reader_class& zip, const std::string& inPath, struct archive_entry* info);
// Symbolic-link and Mac resource-fork entries are skipped.
int unzip_symlink(archive_reader_class& zip, const std::string& inPath, struct archive_entry* info);
int unzip_resource_fork(archive_reader_class& zip, const std::string& inPath, struct archive_entry* info);
