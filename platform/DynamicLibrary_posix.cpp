/*
 * Wraps the POSIX loader and finds the program's folder through Linux's /proc.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace kalvix {

void* loadLibrary(const std::string& path, std::string& error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null, from which no std::string may be built.
        const char* reason = dlerror();
        error = reason ? reason : "unknown loader error";
    }
    return library;
}

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

std::string executableDirectory()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string{} : exe.substr(0, slash);
}

} // namespace kalvix
