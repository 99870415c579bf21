// A one-dimensional array of fixed-size elements of one variant type, with its
// bounds, as it crosses the automation boundary inside a Variant.
#pragma once

#include "platform/automation/HResult.h"
#include "platform/automation/VarType.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kalvix::automation {

class SafeArray
{
public:
    // Element types: VT_UI1, VT_I4, VT_UI4, VT_R4, VT_R8. Bounds lowerBound ..
    // lowerBound + count - 1; elements start as zero.
    SafeArray(VARTYPE elementType, std::int32_t lowerBound, std::uint32_t count)
        : elementType_(elementType), lowerBound_(lowerBound),
          store_(std::size_t{count} * elementSize(elementType))
    {
    }

    VARTYPE elementType() const { return elementType_; }
    std::int32_t lowerBound() const { return lowerBound_; }
    std::int32_t upperBound() const
    {
        return lowerBound_ + static_cast<std::int32_t>(count()) - 1;
    }
    std::uint32_t count() const
    {
        const std::size_t size = elementSize(elementType_);
        return size == 0 ? 0 : static_cast<std::uint32_t>(store_.size() / size);
    }

    // The element store, count() x element size bytes.
    const std::uint8_t* data() const { return store_.data(); }
    std::uint8_t* data() { return store_.data(); }
    std::size_t byteSize() const { return store_.size(); }

    template <typename T>
    HRESULT putElement(std::int32_t index, T value)
    {
        std::uint8_t* slot = element<T>(index);
        if (!slot)
            return elementError<T>();
        std::memcpy(slot, &value, sizeof value);
        return S_OK;
    }

    template <typename T>
    HRESULT getElement(std::int32_t index, T* value) const
    {
        const std::uint8_t* slot = const_cast<SafeArray*>(this)->element<T>(index);
        if (!slot || !value)
            return value ? elementError<T>() : E_POINTER;
        std::memcpy(value, slot, sizeof *value);
        return S_OK;
    }

    friend bool operator==(const SafeArray&, const SafeArray&) = default;

private:
    template <typename T>
    std::uint8_t* element(std::int32_t index)
    {
        if (varTypeOf<T>() != elementType_ || index < lowerBound_ || index > upperBound())
            return nullptr;
        return store_.data() + std::size_t(index - lowerBound_) * sizeof(T);
    }
    template <typename T>
    HRESULT elementError() const
    {
        return varTypeOf<T>() != elementType_ ? DISP_E_TYPEMISMATCH : DISP_E_BADINDEX;
    }

    VARTYPE elementType_;
    std::int32_t lowerBound_;
    std::vector<std::uint8_t> store_;
};

} // namespace kalvix::automation
