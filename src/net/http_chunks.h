#pragma once
// The body of an answer in chunked transfer coding: each chunk's size in hexadecimal on a line of its
// own, its data and a line end; a chunk of size 0 and the trailer lines end the body.
#include <string>
#include <string_view>

class chunk_reader_class {
public:
	// The next run of body data at the front of [at, end), moving `at` past the bytes it used; an empty
	// run when those bytes held only framing. Takes nothing once the body has ended or broken.
	std::string_view next(const char*& at, const char* end);
	bool finished() const { return state == done; }
	bool failed() const { return state == broken; }

private:
	void end_of_line();
	void read_size();

	enum state_enum { size_line, data, data_end, trailer, done, broken } state = size_line;
	std::string line;            // the framing line so far, without its line end
	unsigned long long left = 0; // bytes of the current chunk still to come
};
