#pragma once
// What a zip archive's directory asks of the reader, read before the reader is given the archive: the
// method and encryption of every entry (a method the reader lacks, or encryption, is refused by
// name), the dictionary an LZMA or xz entry asks for, and the number of entries. A file with no end
// record is refused as truncated when it begins as a zip does, else as no zip at all.
#include <cstdint>
#include <string>

#include "io/archive_read.h"

// The little-endian number of `n` bytes at `p`, as zip records hold them.
uint64_t zip_number(const uint8_t* p, int n);
// 0 when the archive at `path` may be given to the reader, with what the reader needs in `out`; else
// the code of the refusal, with its reason recorded (archive_failure_reason).
int zip_check_header(const std::string& path, archive_check_struct& out);
