#pragma once
// Unpacking 7z archives into a folder. Results are 0 or an error code (see error_str).
#include <archive.h>

#include <string>

#include "io/files.h"
#include "io/replace_file.h"

// Writes every file item of the archive below `out_directory` (ends with '/'), in archive order.
// Folders are not created: the output folders must exist. Existing files are replaced.
int p7z_to_file(const std::string& zip_file, const std::string& out_directory);
// Writes the one file a per-file archive holds below `out_directory`, replacing the file there only
// when it is what `expect` says (else err_not_one_file, err_file_too_large or err_wrong_signature, and
// nothing is written).
int p7z_to_one_file(const std::string& zip_file, const std::string& out_directory, const one_file_struct& expect);

// The archive reader's input stream over the open archive file, zip or 7z (`stream` is its
// archive_stream_struct, archive_read.h).
la_ssize_t SzFileReadImp(struct archive* reader, void* stream, const void** buf);
la_int64_t SzFileSeekImp(struct archive* reader, void* stream, la_int64_t offset, int whence);
