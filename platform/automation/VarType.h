// Variant type codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kalvix::automation {

using VARTYPE = std::uint16_t;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_VARIANT = 12;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI4 = 19;
// Flag bits combined with a type code: an array of doubles is 0x2000 | 5 = 0x2005, and masking
// with VT_TYPEMASK gives 5 back.
inline constexpr VARTYPE VT_ARRAY = 0x2000;
inline constexpr VARTYPE VT_BYREF = 0x4000;
inline constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// Bytes per array element. Zero marks a type SafeArray cannot hold: its store is then empty and
// its count is 0.
constexpr std::size_t elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_UI1:
        return 1;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
        return 4;
    case VT_R8:
        return 8;
    default:
        return 0;
    }
}

// Matches the exact C++ type, with no conversions, so SafeArray can compare the result with its
// element type before copying bytes. The assertion depends on T, so it fires only when an unlisted
// type is used.
template <typename T>
constexpr VARTYPE varTypeOf()
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return VT_UI1;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return VT_I4;
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return VT_UI4;
    else if constexpr (std::is_same_v<T, float>)
        return VT_R4;
    else if constexpr (std::is_same_v<T, double>)
        return VT_R8;
    else
        static_assert(sizeof(T) == 0, "no variant type for this element");
}

} // namespace kalvix::automation
