/*
 * Chooses the message for a failed status and throws it. OleCheck takes the thread's description,
 * and oleErrorMessage tries that, then the system text, then the bare code.
 */
#include "platform/automation/OleError.h"

#include "platform/Exceptions.h"
#include "platform/automation/ErrorInfo.h"

#include <array>

namespace kalvix::automation {

std::string trimOleText(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        // The unsigned byte keeps UTF-8 tails, which would be negative as signed char and be cut
        // as blanks.
        if (c > ' ' && c != '.' && c != 0x7F)
            break;
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string oleErrorMessage(HRESULT hr, const std::optional<std::string>& description)
{
    if (description) {
        std::string text = trimOleText(*description);
        // A description of only dots or blanks counts as none.
        if (!text.empty())
            return text;
    }
    std::string text = trimOleText(systemMessage(hr));
    if (!text.empty())
        return text;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string code = "OLE error ";
    const auto value = static_cast<std::uint32_t>(hr);
    for (int shift = 28; shift >= 0; shift -= 4)
        code += digits[(value >> shift) & 0xF];
    return code;
}

void OleCheck(HRESULT hr)
{
    if (SUCCEEDED(hr)) {
        clearErrorInfo();
        return;
    }
    // Taking the description also empties the store, so a later failure cannot report it again.
    throw EOleException(oleErrorMessage(hr, takeErrorInfo()));
}

} // namespace kalvix::automation
