// The few options a benchmark takes: "--name N" pairs, nothing else.
#pragma once

#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bench {

// The value of "--name N" in argv, or `fallback` when absent. Throws
// std::invalid_argument for a value that is not a whole number of at least 1.
inline int intOption(int argc, char** argv, std::string_view name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (name != argv[i])
            continue;
        const std::string_view text = argv[i + 1];
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || value < 1)
            throw std::invalid_argument(std::string(name) + " wants a whole number of at least 1");
        return value;
    }
    return fallback;
}

inline bool flagOption(int argc, char** argv, std::string_view name)
{
    for (int i = 1; i < argc; ++i)
        if (name == argv[i])
            return true;
    return false;
}

} // namespace bench
