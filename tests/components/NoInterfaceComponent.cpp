// A component whose object offers IUnknown and IDispatch but not IKorlink.
#include "platform/automation/Component.h"
#include "platform/automation/Unknown.h"

namespace {

using namespace kalvix::automation;

// Its own interface id: nothing the panel asks for.
inline constexpr IID IID_IPlainObject{
    0x6289DC65, 0x4ABD, 0x4A27, {0x9A, 0x91, 0x78, 0x23, 0x31, 0xC0, 0xAA, 0x08}};

class PlainObject final : public DispatchObject<IDispatch>
{
public:
    PlainObject() : DispatchObject(IID_IPlainObject) {}
};

} // namespace

KALVIX_COMPONENT_EXPORT HRESULT ComponentCreateInstance(const CLSID*, const IID* iid, void** object)
{
    if (!iid || !object)
        return E_POINTER;
    auto* created = new PlainObject;
    const HRESULT hr = created->QueryInterface(*iid, object);
    created->Release();
    return hr;
}
