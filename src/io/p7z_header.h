#pragma once
// What a 7z archive's header asks of the decoder, read before the decoder is given the archive: the
// dictionary or model memory of every coder, the size of a packed header and the number of items.
#include <cstdint>
#include <string>

// Most bytes one coder of an archive may ask the decoder to allocate.
constexpr uint64_t p7z_decoder_memory_limit = 256ull << 20;

// 0 when the archive at `path` asks for no more than the limit (or is not one the decoder could read
// anyway, which it then reports itself); err_decoder_memory when it asks for more.
int p7z_check_header(const std::string& path);
