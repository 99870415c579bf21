// An in-process IKorlink for long runs: its values change every cycle and it
// keeps no record of the calls, only their number, so that it does not grow.
#pragma once

#include "link/KorlinkLib_TLB.h"

#include <cstdint>

namespace kalvix::test {

using namespace automation;

class ChangingKorlink final : public DispatchObject<IKorlink>
{
public:
    // With `skipValueBlockEvery` N > 0, every Nth cycle brings no value block.
    explicit ChangingKorlink(std::uint32_t skipValueBlockEvery = 0)
        : DispatchObject(IID_IKorlink), skipEvery_(skipValueBlockEvery)
    {
    }

    // The single a value-area offset holds in a cycle (counted from 1).
    static float valueIn(std::uint32_t cycle, std::int32_t offset)
    {
        return float(cycle % 997) / 10.0f + float(offset);
    }

    std::uint64_t calls = 0;

    HRESULT SetConnection(BSTR) override { return S_OK; }
    HRESULT SetStationAddress(std::int32_t) override { return S_OK; }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT ReadData(std::int32_t area, std::int32_t, std::int32_t length, Variant* block) override
    {
        ++calls;
        if (area == 1)
            ++cycle_;
        if (area == 1 && skipEvery_ > 0 && cycle_ % skipEvery_ == 0)
            block->clear();
        else
            *block = Variant::fromArray(SafeArray(VT_UI1, 0, std::uint32_t(length)));
        return S_OK;
    }

    HRESULT GetValue(std::int32_t offset, std::int32_t type, Variant* value) override
    {
        ++calls;
        if (type == VT_R4)
            *value = Variant::fromR4(valueIn(cycle_, offset));
        else
            *value = Variant::fromI4(std::int32_t((cycle_ + std::uint32_t(offset)) % 2));
        return S_OK;
    }

    HRESULT WriteData(std::int32_t, std::int32_t, const Variant&) override { return S_OK; }

private:
    std::uint32_t skipEvery_;
    std::uint32_t cycle_ = 0;
};

} // namespace kalvix::test
