// The component library's entry point: the registry calls it to create the
// driver object for its class id.
#include "driver/Korlink.h"

#include "platform/automation/Component.h"

#include <new>

using namespace kalvix::automation;

KALVIX_COMPONENT_EXPORT HRESULT ComponentCreateInstance(const CLSID* clsid, const IID* iid,
                                                        void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!clsid || !iid)
        return E_POINTER;
    if (*clsid != kalvix::korlink::CLSID_Korlink)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* driver = new (std::nothrow) kalvix::korlink::Korlink();
    if (!driver)
        return E_OUTOFMEMORY;
    const HRESULT hr = driver->QueryInterface(*iid, object);
    driver->Release();
    return hr;
}
