/*
 * Finds the function holding a code address from a module's COFF symbol table, read through a
 * read-only mapping of the file. The DOS and PE headers lead to the section, symbol and string
 * tables; among symbols in code sections the highest start not past the address is kept, and its
 * name is demangled. Every read goes through at(), which refuses ranges outside the file.
 */
#include "platform/win32/sys_coff_symbols.h"

#include <windows.h>
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace {

// One record of the symbol table, as the file lays it out (18 bytes, unaligned).
#pragma pack(push, 1)
struct coff_symbol_struct {
	// Eight name bytes inline, or, when the first four are zero, an offset into the string table.
	union {
		char short_name[8];
		struct {
			uint32_t zeroes, offset; // a longer name: its place in the string table
		} long_name;
	};
	uint32_t value;
	int16_t section;
	uint16_t type;
	uint8_t storage_class;
	uint8_t aux_count;
};
#pragma pack(pop)

// The program file mapped for reading, for the time of one look-up: no heap is used, which a crash may
// have spoilt.
class mapped_file_class {
public:
	explicit mapped_file_class(const std::wstring& path)
	{
		file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
		if (file == INVALID_HANDLE_VALUE) return;
		LARGE_INTEGER n;
		if (!GetFileSizeEx(file, &n)) return;
		size = size_t(n.QuadPart);
		mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
		if (mapping) data = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
	}
	~mapped_file_class()
	{
		if (data) UnmapViewOfFile(data);
		if (mapping) CloseHandle(mapping);
		if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
	}
	mapped_file_class(const mapped_file_class&) = delete;
	mapped_file_class& operator=(const mapped_file_class&) = delete;

	const unsigned char* data = nullptr;
	size_t size = 0;

private:
	HANDLE file = INVALID_HANDLE_VALUE, mapping = nullptr;
};

const unsigned char* at(const mapped_file_class& f, size_t offset, size_t length)
{
	// Written as length <= size - offset so that offset plus length cannot wrap: offset 10, length
	// 20, size 25 fails since 20 > 15.
	return f.data && offset <= f.size && length <= f.size - offset ? f.data + offset : nullptr;
}

std::string demangled(const char* name)
{
	int status = 0;
	char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
	std::string out = status == 0 && plain ? plain : name;
	free(plain);
	return out;
}

} // namespace

bool coff_function_at(const std::wstring& module_path, uintptr_t module_base, uintptr_t address, std::string& name,
                      uintptr_t& start)
{
	mapped_file_class f(module_path);
	const unsigned char* dos = at(f, 0, 64);
	if (!dos) return false;
	uint32_t pe = 0;
	// Offset 0x3c of the DOS header holds where the PE signature lies.
	memcpy(&pe, dos + 0x3c, 4);
	const unsigned char* header = at(f, pe, 24);
	if (!header || memcmp(header, "PE\0\0", 4) != 0) return false;
	IMAGE_FILE_HEADER file_header;
	memcpy(&file_header, header + 4, sizeof file_header);
	// Sections follow the 4-byte signature, the 20-byte file header and the optional header, whose
	// size the file header gives.
	const size_t sections_at = pe + 24 + file_header.SizeOfOptionalHeader;
	const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(at(f, sections_at, file_header.NumberOfSections * sizeof(IMAGE_SECTION_HEADER)));
	const size_t count = file_header.NumberOfSymbols, table = file_header.PointerToSymbolTable;
	const unsigned char* symbols = at(f, table, count * sizeof(coff_symbol_struct));
	// The string table starts right after the last symbol record, with its size in its first 4
	// bytes.
	const unsigned char* strings = at(f, table + count * sizeof(coff_symbol_struct), 4);
	if (!sections || !symbols || !strings) return false;
	uint32_t strings_size = 0;
	memcpy(&strings_size, strings, 4);
	const uintptr_t rva = address - module_base;
	const coff_symbol_struct* best = nullptr;
	uintptr_t best_rva = 0;
	for (size_t i = 0; i < count; ++i) {
		coff_symbol_struct s;
		memcpy(&s, symbols + i * sizeof s, sizeof s);
		const bool in_code = s.section > 0 && s.section <= file_header.NumberOfSections &&
		                     (sections[s.section - 1].Characteristics & IMAGE_SCN_CNT_CODE);
		// A function, or a plain name in code; a section's own symbol carries an auxiliary record.
		const bool named = (s.type >> 4) == IMAGE_SYM_DTYPE_FUNCTION ||
		                   ((s.storage_class == IMAGE_SYM_CLASS_EXTERNAL || s.storage_class == IMAGE_SYM_CLASS_STATIC) && !s.aux_count);
		if (in_code && named) {
			// Symbol values are offsets within their section; adding the section's address gives
			// an RVA comparable with rva.
			const uintptr_t sym_rva = sections[s.section - 1].VirtualAddress + s.value;
			// Keeps the highest start at or below the address: symbols at 0x1000 and 0x1400 with
			// rva 0x1420 pick 0x1400.
			if (sym_rva <= rva && (!best || sym_rva > best_rva)) {
				best = reinterpret_cast<const coff_symbol_struct*>(symbols + i * sizeof s);
				best_rva = sym_rva;
			}
		}
		// Auxiliary records are skipped along with their symbol, so they are never read as
		// symbols.
		i += s.aux_count;
	}
	if (!best) return false;
	coff_symbol_struct s;
	memcpy(&s, best, sizeof s);
	if (s.long_name.zeroes) {
		name = demangled(std::string(s.short_name, strnlen(s.short_name, 8)).c_str());
	} else {
		// Offsets at or past the table's stated size fail before any read.
		const unsigned char* text = s.long_name.offset < strings_size ? at(f, table + count * sizeof s + s.long_name.offset, 1) : nullptr;
		if (!text) return false;
		name = demangled(reinterpret_cast<const char*>(text));
	}
	start = module_base + best_rva;
	return true;
}
