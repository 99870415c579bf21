// The component registry: ProgID -> class id -> component library, created in
// process. Registration entries are `*.component` files of lines `key=value`:
//
//   progid=Norvale.Driver.Korlink.2
//   clsid={...}
//   library=libkorlink.so        (relative to the entry's folder, or absolute)
//
// They are read from the absolute folders listed in KALVIX_COMPONENT_PATH
// (separated by ':'), then from the installation's own component folder,
// ../lib/kalvix/components beside the program (the library folder as the
// build names it, e.g. lib/x86_64-linux-gnu on Debian under /usr). The current
// working folder is never searched.
#pragma once

#include "platform/automation/Guid.h"
#include "platform/automation/HResult.h"
#include "platform/automation/Unknown.h"

#include <string>
#include <string_view>
#include <vector>

namespace kalvix::automation {

std::vector<std::string> componentFolders();

// CO_E_CLASSSTRING for a ProgID that no entry names.
HRESULT CLSIDFromProgID(std::string_view progId, CLSID* clsid);
// REGDB_E_CLASSNOTREG for a class no entry names; CO_E_DLLNOTFOUND or
// CO_E_ERRORINDLL, with the loader's reason as error information, for a library
// that cannot be loaded or has no entry point.
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** object);

// ProgID -> object asked for IDispatch; raises EOleSysError on failure.
ComPtr<IDispatch> CreateOleObject(std::string_view progId);

} // namespace kalvix::automation
