#include "net/http_chunks.h"

#include <algorithm>

// A framing line longer than this is no size line a server would send: the body is broken.
static const size_t longest_line = 4096;
// Sizes are held well below what a byte count can hold, so that no sum of them overflows.
static const unsigned long long largest_chunk = 1ULL << 48;

static int hex_value(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

std::string_view chunk_reader_class::next(const char*& at, const char* end)
{
	while (at < end) {
		if (state == done || state == broken) return {};
		if (state == data) {
			size_t n = static_cast<size_t>(std::min<unsigned long long>(left, static_cast<unsigned long long>(end - at)));
			std::string_view run(at, n);
			at += n;
			left -= n;
			if (left == 0) state = data_end;
			return run;
		}
		const char* stop = std::find(at, end, '\n');
		line.append(at, stop);
		at = stop;
		if (line.size() > longest_line) {
			state = broken;
			return {};
		}
		if (at == end) return {};
		++at;
		if (!line.empty() && line.back() == '\r') line.pop_back();
		end_of_line();
		line.clear();
	}
	return {};
}

void chunk_reader_class::end_of_line()
{
	switch (state) {
	case size_line: return read_size();
	case data_end: state = line.empty() ? size_line : broken; return;
	case trailer: if (line.empty()) state = done; return;
	default: return;
	}
}

// "1a3f" with optional blanks and extensions after it (";name=value"), which carry nothing for us.
void chunk_reader_class::read_size()
{
	size_t i = 0;
	unsigned long long size = 0;
	for (; i < line.size() && hex_value(line[i]) >= 0; ++i) {
		size = size * 16 + static_cast<unsigned>(hex_value(line[i]));
		if (size > largest_chunk) break;
	}
	bool tail_ok = i == line.size() || line[i] == ';' || line[i] == ' ' || line[i] == '\t';
	if (i == 0 || size > largest_chunk || !tail_ok) {
		state = broken;
		return;
	}
	left = size;
	state = size == 0 ? trailer : data;
}
