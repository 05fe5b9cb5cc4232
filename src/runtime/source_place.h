#pragma once
// The place of a call in the source, taken as a default argument so that a failure names where it was
// raised. std::source_location where the library has it; otherwise (clang 14, which builds the fuzz
// targets) the compiler builtins it rests on.
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
using source_place = std::source_location;
#else
class source_place {
public:
	static constexpr source_place current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
	{
		source_place place;
		place.file = file;
		place.line_number = line;
		return place;
	}
	constexpr const char* file_name() const { return file; }
	constexpr unsigned line() const { return line_number; }

private:
	const char* file = "";
	unsigned line_number = 0;
};
#endif
