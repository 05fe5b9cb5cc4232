#pragma once
// The names of functions from the symbol table the linker leaves in a program file (COFF), for the
// crash log: the system's debug help reads no debug data of the GNU tools, and exports name too little.
#include <cstdint>
#include <string>

// The function of the module at `module_base` (loaded from `module_path`) that holds `address`:
// its demangled name and where it starts. False when the file has no symbol table or none fits.
bool coff_function_at(const std::wstring& module_path, uintptr_t module_base, uintptr_t address, std::string& name,
                      uintptr_t& start);
