// Percentiles of measured delays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::bench {

/// The q-quantile (0 < q <= 1) of the samples, nearest rank; sorts them. 0 when there are none.
inline double quantile(std::vector<std::int64_t>& samples, double q) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    return static_cast<double>(samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1]);
}

/// Median and 99th percentile in microseconds of samples taken in nanoseconds.
struct DelayFigures {
    double p50_us = 0;
    double p99_us = 0;
    double max_us = 0;
    std::size_t count = 0;
};

inline DelayFigures delay_figures(std::vector<std::int64_t> samples_ns) {
    DelayFigures f;
    f.count = samples_ns.size();
    f.p50_us = quantile(samples_ns, 0.50) / 1000.0;
    f.p99_us = quantile(samples_ns, 0.99) / 1000.0;
    f.max_us = quantile(samples_ns, 1.0) / 1000.0;
    return f;
}

} // namespace corvane::bench
