#pragma once

#include <algorithm>

// The median of a benchmark's timings (0 for none), shared by the benchmark programs.
template<typename List>
double median(List values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
