/*
 * Keeps one optional description per thread, so a failure on one thread never shows up on another.
 */
#include "platform/automation/ErrorInfo.h"

#include <utility>

namespace kalvix::automation {

namespace {
thread_local std::optional<std::string> threadErrorInfo;
}

void setErrorInfo(std::string description) { threadErrorInfo = std::move(description); }

// The exchange empties the slot, so a second take returns nullopt.
std::optional<std::string> takeErrorInfo() { return std::exchange(threadErrorInfo, std::nullopt); }

void clearErrorInfo() { threadErrorInfo.reset(); }

} // namespace kalvix::automation
