/*
 * Turns a ProgID into a live object by way of small text files that tie a ProgID and a class
 * identifier to a library. CreateOleObject looks up the class, then creates the object; both steps
 * read the folders afresh, so a file added during the run is found by the next call. Among
 * duplicates the first match wins, which makes folder order matter. Failures travel as status
 * codes until CreateOleObject raises them as an exception.
 */
#include "platform/automation/ComponentRegistry.h"

#include "platform/DynamicLibrary.h"
#include "platform/Exceptions.h"
#include "platform/automation/Component.h"
#include "platform/automation/ErrorInfo.h"
#include "platform/automation/OleError.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace kalvix::automation {

namespace {

struct Entry
{
    std::string progId;
    CLSID clsid;
    std::string library; // absolute path
};

// Reads key=value lines; a repeated key takes its last value. Spaces count, so "progid = X" has
// the key "progid " and is ignored.
std::optional<Entry> readEntry(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    Entry entry;
    std::optional<CLSID> clsid;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file, which would otherwise end up in the
        // value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto eq = line.find('=');
        if (line.empty() || line.front() == '#' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "progid")
            entry.progId = value;
        else if (key == "clsid")
            clsid = parseGuid(value);
        else if (key == "library")
            entry.library = value;
    }
    if (entry.progId.empty() || !clsid || entry.library.empty())
        return std::nullopt;
    entry.clsid = *clsid;
    fs::path library(entry.library);
    // A relative library is taken from the folder of its description: "../lib/x.so" in
    // /opt/c/a.component becomes /opt/lib/x.so.
    if (library.is_relative())
        library = file.parent_path() / library;
    entry.library = library.lexically_normal().string();
    return entry;
}

std::vector<Entry> readEntries()
{
    std::vector<Entry> entries;
    for (const std::string& folder : componentFolders()) {
        std::error_code ec;
        // A folder that cannot be opened sets `ec` and yields no entries. The order within a
        // folder is unspecified.
        for (const auto& item : fs::directory_iterator(folder, ec)) {
            if (item.path().extension() != ".component")
                continue;
            if (auto entry = readEntry(item.path()))
                entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

// Loaded libraries stay loaded: objects they made may live to the end of the run.
void* loadOnce(const std::string& path, std::string& error)
{
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    std::lock_guard guard(lock);
    if (auto it = loaded.find(path); it != loaded.end())
        return it->second;
    // The lock is held during loading, so two threads cannot both load one path. A failure is not
    // remembered and the next call tries again.
    void* library = loadLibrary(path, error);
    if (library)
        loaded.emplace(path, library);
    return library;
}

} // namespace

std::vector<std::string> componentFolders()
{
    std::vector<std::string> folders;
    if (const char* list = std::getenv("KALVIX_COMPONENT_PATH")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            // An empty or relative item would mean the working folder.
            if (!item.empty() && fs::path(item).is_absolute())
                folders.emplace_back(item);
            // "/a::/b" gives "/a", an empty item that is skipped, and "/b"; with no colon left the
            // rest becomes empty and ends the loop.
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    // Added last, so folders from the environment variable take precedence.
    const std::string exeDir = executableDirectory();
    if (!exeDir.empty())
        folders.push_back((fs::path(exeDir) / ".." / KALVIX_COMPONENT_SUBDIR).lexically_normal());
    return folders;
}

HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    for (const Entry& entry : readEntries()) {
        if (entry.progId == progId) {
            *clsid = entry.clsid;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    for (const Entry& entry : readEntries()) {
        // The first entry of the class decides: if its library fails, later entries are not tried.
        if (entry.clsid != clsid)
            continue;
        std::string error;
        void* library = loadOnce(entry.library, error);
        if (!library) {
            setErrorInfo("Cannot load component library " + entry.library + ": " + error);
            return CO_E_DLLNOTFOUND;
        }
        auto create =
            reinterpret_cast<ComponentCreateInstanceFn>(librarySymbol(library, componentEntryPoint));
        if (!create) {
            setErrorInfo("Component library " + entry.library + " has no entry point " +
                         componentEntryPoint);
            return CO_E_ERRORINDLL;
        }
        return create(&clsid, &iid, object);
    }
    return REGDB_E_CLASSNOTREG;
}

ComPtr<IDispatch> CreateOleObject(std::string_view progId)
{
    // Clears what an earlier call left, so that an old description is not reported as the reason
    // for this failure.
    clearErrorInfo();
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    ComPtr<IDispatch> object;
    // A failed lookup leaves `clsid` unfilled, so creation is skipped and the lookup's status is
    // the one raised.
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, IID_IDispatch, object.put());
    if (FAILED(hr))
        throw EOleSysError(oleErrorMessage(hr, takeErrorInfo()));
    return object;
}

} // namespace kalvix::automation
