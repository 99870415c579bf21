// Turning a failure status into an exception: the description the component
// left as error information, else the system's text for the status, each cut of
// trailing blanks, control characters and full stops, else "OLE error XXXXXXXX".
#pragma once

#include "platform/automation/HResult.h"

#include <optional>
#include <string>
#include <string_view>

namespace kalvix::automation {

std::string trimOleText(std::string_view text);
std::string oleErrorMessage(HRESULT hr, const std::optional<std::string>& description);

// Raises EOleException for a failure status, taking the thread's error
// information; a success clears any stale information.
void OleCheck(HRESULT hr);

} // namespace kalvix::automation
