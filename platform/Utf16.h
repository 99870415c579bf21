// UTF-8 <-> UTF-16 for the strings that cross the automation boundary.
#pragma once

#include <string>
#include <string_view>

namespace kalvix {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace kalvix
