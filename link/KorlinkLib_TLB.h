// The controller driver's automation interface. Every operation returns a
// status; a failure leaves a description as the thread's error information.
#pragma once

#include "platform/automation/Unknown.h"
#include "platform/automation/Variant.h"

#include <cstdint>

namespace kalvix {

using automation::HRESULT;
using automation::IID;
using automation::Variant;

// {0FF16D7A-51D7-45F7-80F2-B97DB91563C0}
inline constexpr IID IID_IKorlink{
    0x0FF16D7A, 0x51D7, 0x45F7, {0x80, 0xF2, 0xB9, 0x7D, 0xB9, 0x15, 0x63, 0xC0}};

inline constexpr const char* korlinkProgId = "Norvale.Driver.Korlink.2";

// A BSTR: null for the empty string.
using BSTR = const char16_t*;

struct IKorlink : automation::IDispatch
{
    // Takes the link the text names, e.g. "serialPort:COM1/38400/8/2".
    virtual HRESULT SetConnection(BSTR connection) = 0;
    // Later calls address this station.
    virtual HRESULT SetStationAddress(std::int32_t address) = 0;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    // Reads `length` bytes of `area` from byte `start` and keeps them as the last
    // block; `block` is an array of them, or not an array when none came back.
    virtual HRESULT ReadData(std::int32_t area, std::int32_t start, std::int32_t length,
                             Variant* block) = 0;
    // The value of `type` (VT_R4 or VT_I4) at byte `offset` of the last block.
    virtual HRESULT GetValue(std::int32_t offset, std::int32_t type, Variant* value) = 0;
    // Writes a VT_R4, or an array of two VT_UI4, at byte `offset` of `area`. The
    // value stays the caller's.
    virtual HRESULT WriteData(std::int32_t area, std::int32_t offset, const Variant& value) = 0;
    virtual HRESULT Reserved3() = 0;

protected:
    ~IKorlink() = default;
};

} // namespace kalvix
