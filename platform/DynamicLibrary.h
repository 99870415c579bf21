// Loading a shared library and finding a symbol in it (dlopen here; a Windows
// build replaces DynamicLibrary_posix.cpp).
#pragma once

#include <string>

namespace kalvix {

// Null on failure, with the loader's reason in `error`. Libraries stay loaded
// for the rest of the process.
void* loadLibrary(const std::string& path, std::string& error);
void* librarySymbol(void* library, const char* name);

// The folder that holds the running program.
std::string executableDirectory();

} // namespace kalvix
