#include "platform/sys_crash.h"

#include <windows.h>
#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/win32/sys_coff_symbols.h"
#include "platform/win32/sys_wide.h"

namespace {

struct windows_code_struct {
	DWORD code;
	const char* name;
};
#define CODE(c) {c, #c}
const windows_code_struct kWindowsCodes[] = {
	CODE(EXCEPTION_ACCESS_VIOLATION), CODE(EXCEPTION_DATATYPE_MISALIGNMENT), CODE(EXCEPTION_BREAKPOINT),
	CODE(EXCEPTION_SINGLE_STEP), CODE(EXCEPTION_ARRAY_BOUNDS_EXCEEDED), CODE(EXCEPTION_FLT_DENORMAL_OPERAND),
	CODE(EXCEPTION_FLT_DIVIDE_BY_ZERO), CODE(EXCEPTION_FLT_INEXACT_RESULT), CODE(EXCEPTION_FLT_INVALID_OPERATION),
	CODE(EXCEPTION_FLT_OVERFLOW), CODE(EXCEPTION_FLT_STACK_CHECK), CODE(EXCEPTION_FLT_UNDERFLOW),
	CODE(EXCEPTION_INT_DIVIDE_BY_ZERO), CODE(EXCEPTION_INT_OVERFLOW), CODE(EXCEPTION_PRIV_INSTRUCTION),
	CODE(EXCEPTION_IN_PAGE_ERROR), CODE(EXCEPTION_ILLEGAL_INSTRUCTION), CODE(EXCEPTION_NONCONTINUABLE_EXCEPTION),
	CODE(EXCEPTION_STACK_OVERFLOW), CODE(EXCEPTION_INVALID_DISPOSITION), CODE(EXCEPTION_GUARD_PAGE),
	CODE(EXCEPTION_INVALID_HANDLE), {0, nullptr}};
#undef CODE

std::string crash_log_path = "crash_log.txt";
std::string crash_note_path;
std::atomic<int> crashing{0};

void copy_text(char (&to)[1024], const std::string& from)
{
	size_t n = std::min(from.size(), sizeof to - 1);
	memcpy(to, from.data(), n);
	to[n] = 0;
}

const char* last_component(const char* path)
{
	const char* cut = strrchr(path, '\\');
	const char* slash = strrchr(path, '/');
	if (slash > cut) cut = slash;
	return cut ? cut + 1 : path;
}

// The symbol handler, once: it reads the export tables and whatever debug data the system understands.
void ensure_symbols()
{
	static bool ready = [] {
		SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
		return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
	}();
	(void)ready;
}

void write_line(FILE* out, const void* address)
{
	symbol_info info;
	UTL_get_debug_symbol(address, &info);
	uintptr_t at = reinterpret_cast<uintptr_t>(address);
	if (info.function_name[0]) fprintf(out, "%s + %d", info.function_name, int(at - info.function_address));
	else if (info.function_address) fprintf(out, "0x%08llx + %d", (unsigned long long)info.function_address, int(at - info.function_address));
	else fprintf(out, "0x%08llx", (unsigned long long)at);
	if (info.file_name[0]) fprintf(out, " (%s:%d)", last_component(info.file_name), info.line_number);
	if (info.module_name[0]) fprintf(out, " (%s + %d)\n", last_component(info.module_name), int(at - info.module_address));
	else if (info.module_address) fprintf(out, " (0x%08llx + %d)\n", (unsigned long long)info.module_address, int(at - info.module_address));
	else fprintf(out, " (???)\n");
}

// The stack from a context, as the system's unwinder walks it.
void walk_stack(FILE* out, CONTEXT context, const void* address)
{
	int number = 0;
	if (address) {
		fprintf(out, " % 2d) ", number++);
		write_line(out, address);
	}
	STACKFRAME64 frame = {};
	frame.AddrPC.Offset = context.Rip;
	frame.AddrFrame.Offset = context.Rbp;
	frame.AddrStack.Offset = context.Rsp;
	frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
	while (number < 100 && StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame, &context,
	                                   nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
		if (!frame.AddrPC.Offset) break;
		fprintf(out, " % 2d) ", number++);
		write_line(out, reinterpret_cast<const void*>(frame.AddrPC.Offset));
	}
}

LONG WINAPI fatal_exception_handler(EXCEPTION_POINTERS* pointers)
{
	if (crashing.exchange(1)) return EXCEPTION_CONTINUE_SEARCH;
	FILE* out = _wfopen(wide_path(crash_log_path).c_str(), L"a");
	if (!out) out = stderr;
	const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
	const char* name = "Unknown";
	for (const windows_code_struct* c = kWindowsCodes; c->name; ++c)
		if (c->code == record->ExceptionCode) name = c->name;
	fprintf(out, "Unhandled exception: %s (%08lX)\nFlags=%lx, Address = 0x%08llx\n", name, record->ExceptionCode,
	        record->ExceptionFlags, (unsigned long long)uintptr_t(record->ExceptionAddress));
	ensure_symbols();
	walk_stack(out, *pointers->ContextRecord, nullptr);
	if (out != stderr) fclose(out);
	if (!crash_note_path.empty())
		if (FILE* log = _wfopen(wide_path(crash_note_path).c_str(), L"a")) {
			fputs("This application has crashed.  Please send the file crash_log.txt to Quorvik.\n", log);
			fclose(log);
		}
	// The process ends with the exception's code as its exit code, without a debugger to wait for: a
	// crash is never taken for a success by whoever started it.
	return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void UTL_debug_init()
{
	wchar_t folder[MAX_PATH];
	DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
	if (n) crash_log_path = folder_path_of(utf8_of(std::wstring(folder, n))) + "crash_log.txt";
	SetUnhandledExceptionFilter(fatal_exception_handler);
}

void UTL_set_crash_log_folder(const std::string& folder, const std::string& log_path)
{
	crash_log_path = folder + "crash_log.txt";
	crash_note_path = log_path;
}

void UTL_get_debug_symbol(const void* address, symbol_info* info)
{
	memset(info, 0, sizeof *info);
	info->line_number = -1;
	MEMORY_BASIC_INFORMATION m;
	if (!VirtualQuery(address, &m, sizeof m) || !m.AllocationBase) return;
	info->module_address = uintptr_t(m.AllocationBase);
	wchar_t module[MAX_PATH];
	DWORD n = GetModuleFileNameW(HMODULE(m.AllocationBase), module, MAX_PATH);
	copy_text(info->module_name, utf8_of(std::wstring(module, n)));
	ensure_symbols();
	alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 1024];
	SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
	symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
	symbol->MaxNameLen = 1023;
	DWORD64 displacement = 0;
	if (SymFromAddr(GetCurrentProcess(), DWORD64(uintptr_t(address)), &displacement, symbol)) {
		copy_text(info->function_name, symbol->Name);
		info->function_address = uintptr_t(symbol->Address);
	}
	// The program's own functions are in its symbol table alone; an export, if the system found one, may
	// lie far before the address.
	std::string name;
	uintptr_t start = 0;
	if (coff_function_at(std::wstring(module, n), info->module_address, uintptr_t(address), name, start) &&
	    start > info->function_address) {
		copy_text(info->function_name, name);
		info->function_address = start;
	}
	IMAGEHLP_LINE64 line = {};
	line.SizeOfStruct = sizeof line;
	DWORD column = 0;
	if (SymGetLineFromAddr64(GetCurrentProcess(), DWORD64(uintptr_t(address)), &column, &line)) {
		copy_text(info->file_name, line.FileName);
		info->line_number = int(line.LineNumber);
	}
}

void print_symbol(FILE* file, const void* address) { write_line(file, address); }

void UTL_dump_stack(FILE* file, const void* context, const void* address)
{
	CONTEXT here;
	if (context) here = *static_cast<const CONTEXT*>(context);
	else RtlCaptureContext(&here);
	ensure_symbols();
	walk_stack(file, here, address);
}
