/*
 * Sorts a set of samples once and reads the median, the tail and the extremes from their
 * positions, and formats numbers for the reports.
 */
#include "Statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace bench {

namespace {

// The smallest sample that at least `fraction` of the samples do not exceed.
double nearestRank(const std::vector<double>& sorted, double fraction)
{
    // Ranks count from 1: 150 samples at 0.99 give 148.5, rounded up to rank 149, which is index
    // 148.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace

Summary summarize(std::vector<double> samples)
{
    Summary summary;
    if (samples.empty())
        return summary;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    summary.count = n;
    // An even count has no middle sample, so the two around it are averaged: 1, 2, 4, 9 gives 3.
    summary.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    summary.p99 = nearestRank(samples, 0.99);
    summary.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(n);
    summary.min = samples.front();
    summary.max = samples.back();
    return summary;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

} // namespace bench
