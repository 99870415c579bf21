// What a component library offers the registry: one entry point that creates
// an object of a class it implements and queries it for an interface.
#pragma once

#include "platform/automation/Guid.h"
#include "platform/automation/HResult.h"

#define KALVIX_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

namespace kalvix::automation {

inline constexpr const char* componentEntryPoint = "ComponentCreateInstance";
using ComponentCreateInstanceFn = HRESULT (*)(const CLSID* clsid, const IID* iid, void** object);

} // namespace kalvix::automation

// A component library defines:
//   KALVIX_COMPONENT_EXPORT kalvix::automation::HRESULT
//   ComponentCreateInstance(const kalvix::automation::CLSID*, const kalvix::automation::IID*, void**);
