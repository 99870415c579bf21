// The standard error box, and the one guard that every handler of the window
// runs through: whatever a handler throws ends there, is shown to the operator
// and goes no further, so Qt never sees an exception.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace kalvix {

// The message as the box shows it: a "." is added when the message is not empty
// and its last character's code is above that of "." (so a message ending in
// ".", "!", ")" or a space stays as it is).
QString errorBoxText(const QString& message);

// A modal box with the message, captioned with the application title, one OK
// button and the error icon; returns when the operator has dismissed it.
void showErrorBox(QWidget* parent, const QString& message);

// Runs `handler`; an exception it throws is shown with showErrorBox and the
// program carries on.
void runGuarded(QWidget* parent, const std::function<void()>& handler) noexcept;

} // namespace kalvix
