#pragma once
// What a 7z archive's header asks of the reader, read before the reader is given the archive: the
// methods of its coders (one the reader lacks, or encryption, is refused by name), the dictionary or
// model memory of every coder, the size of a packed header and the number of items. A header with an
// archive-properties record, which the reader does not skip, is handed to it rewritten without one.
#include <cstdint>
#include <string>

#include "io/archive_read.h"

// Most bytes one coder of an archive may ask the decoder to allocate.
constexpr uint64_t p7z_decoder_memory_limit = 256ull << 20;

// 0 when the archive at `path` may be given to the reader, with what the reader needs in `out`; else
// the code of the refusal (err_decoder_memory when it asks for more memory than the limit), with its
// reason recorded (archive_failure_reason).
int p7z_check_header(const std::string& path, archive_check_struct& out);
int p7z_check_header(const std::string& path);
