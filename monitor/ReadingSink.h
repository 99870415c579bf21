// Where the poll cycle sends what it has to show. The window implements it and
// carries each call over to its own thread, in the order the calls are made.
#pragma once

#include "monitor/DisplayRules.h"

#include <string>

namespace kalvix {

class ReadingSink
{
public:
    virtual ~ReadingSink() = default;
    // `control` is the object name of an edit box or a lamp, as the data map gives it.
    virtual void showText(const char* control, std::string text) = 0;
    virtual void showLamp(const char* control, Bulb bulb) = 0;
    // An error ended the cycle and polling: its kind (class name) and message.
    virtual void pollFailed(std::string kind, std::string message) = 0;
};

} // namespace kalvix
