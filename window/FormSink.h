// The poll thread's sink on the window: each call made on the poll thread is
// carried to the window's thread as a queued call whose context object is the
// window, so calls arrive in the order they were made, and none is delivered
// once the window is gone.
#pragma once

#include "monitor/ReadingSink.h"

class TForm1;

namespace kalvix {

class FormSink final : public ReadingSink
{
public:
    explicit FormSink(TForm1& form) : form_(form) {}

    void showText(const char* control, std::string text) override;
    void showLamp(const char* control, Bulb bulb) override;
    void pollFailed(std::string kind, std::string message) override;

private:
    TForm1& form_;
};

} // namespace kalvix
