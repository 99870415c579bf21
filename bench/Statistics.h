// Median and tail of a set of samples, and numbers as text without the C
// library's locale (std::to_chars).
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Summary
{
    double median = 0;
    double p99 = 0;
    double mean = 0;
    double min = 0;
    double max = 0;
    std::size_t count = 0;
};

// Nearest-rank percentiles; an empty set gives all zeros.
Summary summarize(std::vector<double> samples);

// `value` with `decimals` digits after the point.
std::string fixed(double value, int decimals);

} // namespace bench
