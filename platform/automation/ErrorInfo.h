// The calling thread's error information: a component that fails a call leaves
// a description here, and the caller takes it when it turns the status into an
// exception. One store per thread, shared by the program and every component it
// loads (this library is linked dynamically by both for that reason).
#pragma once

#include <optional>
#include <string>

namespace kalvix::automation {

// Replaces the thread's error information.
void setErrorInfo(std::string description);
// Takes (and clears) the thread's error information.
std::optional<std::string> takeErrorInfo();
void clearErrorInfo();

} // namespace kalvix::automation
