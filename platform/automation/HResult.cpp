/*
 * Looks up the text for a status code in a constant table, with one further code tested after it.
 * Texts keep their closing line break, and often a full stop; oleErrorMessage trims these before
 * using them in an exception.
 */
#include "platform/automation/HResult.h"

#include <array>
#include <utility>

namespace kalvix::automation {

std::string systemMessage(HRESULT hr)
{
    // The array size is written out, so it must be raised along with each added entry; a surplus
    // entry does not compile.
    static constexpr std::array<std::pair<HRESULT, const char*>, 24> table{{
        {S_OK, "The operation completed successfully.\r\n"},
        {E_NOTIMPL, "Not implemented\r\n"},
        {E_NOINTERFACE, "No such interface supported\r\n"},
        {E_POINTER, "Invalid pointer\r\n"},
        {E_ABORT, "Operation aborted\r\n"},
        {E_FAIL, "Unspecified error\r\n"},
        {E_UNEXPECTED, "Catastrophic failure\r\n"},
        {E_ACCESSDENIED, "Access is denied.\r\n"},
        {E_HANDLE, "The handle is invalid.\r\n"},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
        {E_INVALIDARG, "The parameter is incorrect.\r\n"},
        {DISP_E_BADVARTYPE, "Bad variable type.\r\n"},
        {DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
        {DISP_E_OVERFLOW, "Out of present range.\r\n"},
        {DISP_E_BADINDEX, "Invalid index.\r\n"},
        {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class\r\n"},
        {CO_E_CLASSSTRING, "Invalid class string\r\n"},
        {CO_E_ERRORINDLL, "Error in the DLL\r\n"},
        {CO_E_DLLNOTFOUND, "DLL for class not found\r\n"},
        {HRESULT_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {HRESULT_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
        {HRESULT_NOT_READY, "The device is not ready.\r\n"},
        {HRESULT_TIMEOUT, "This operation returned because the timeout period expired.\r\n"},
    }};
    // A linear search on the exact code: the first match wins, and success codes are not grouped,
    // so S_OK has a text while S_FALSE falls through.
    for (const auto& [code, text] : table)
        if (code == hr)
            return text;
    if (hr == HRESULT_IO_DEVICE)
        return "The request could not be performed because of an I/O device error.\r\n";
    // Empty tells oleErrorMessage to fall back to the hexadecimal code.
    return {};
}

} // namespace kalvix::automation
