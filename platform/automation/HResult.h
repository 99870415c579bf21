// Status codes returned by every automation call, and the system's text for them.
#pragma once

#include <cstdint>
#include <string>

namespace kalvix::automation {

using HRESULT = std::int32_t;

constexpr HRESULT makeHResult(std::uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = makeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = makeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = makeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = makeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = makeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = makeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = makeHResult(0x80070005);
inline constexpr HRESULT E_HANDLE = makeHResult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = makeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = makeHResult(0x80070057);
inline constexpr HRESULT DISP_E_BADVARTYPE = makeHResult(0x80020008);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHResult(0x80020005);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHResult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = makeHResult(0x8002000B);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHResult(0x80040154);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHResult(0x80040111);
inline constexpr HRESULT CO_E_CLASSSTRING = makeHResult(0x800401F3);
inline constexpr HRESULT CO_E_ERRORINDLL = makeHResult(0x800401F9);
inline constexpr HRESULT CO_E_DLLNOTFOUND = makeHResult(0x800401F8);
// Win32 errors a driver reports as statuses.
inline constexpr HRESULT HRESULT_FILE_NOT_FOUND = makeHResult(0x80070002);
inline constexpr HRESULT HRESULT_GEN_FAILURE = makeHResult(0x8007001F);
inline constexpr HRESULT HRESULT_NOT_READY = makeHResult(0x80070015);
inline constexpr HRESULT HRESULT_TIMEOUT = makeHResult(0x800705B4);
inline constexpr HRESULT HRESULT_IO_DEVICE = makeHResult(0x8007045D);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The system's text for a status, as the system writes it (often with a
// closing full stop); empty for a status the system has no text for.
std::string systemMessage(HRESULT hr);

} // namespace kalvix::automation
