// The operator's decimal separator, read by the window at start and on every
// locale change, and used by the conversions on both threads.
#pragma once

#include <mutex>
#include <string>

namespace kalvix {

class DecimalSeparator
{
public:
    // One character in UTF-8; an empty text means "." (no separator given).
    void set(std::string separator)
    {
        std::lock_guard guard(lock_);
        value_ = separator.empty() ? "." : std::move(separator);
    }
    std::string get() const
    {
        std::lock_guard guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    std::string value_ = ".";
};

} // namespace kalvix
