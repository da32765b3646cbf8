#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

// The median of a benchmark's timings (0 for none), shared by the benchmark programs.
template<typename List>
double median(List values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : n % 2 ? double(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// A figure of several runs as the benchmarks print it: "median s (lowest-highest)".
template<typename List>
std::string medianAndRange(List values, const char *unit = "s", int decimals = 3)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return "-";
    char text[96];
    std::snprintf(text, sizeof text, "%.*f %s (%.*f-%.*f)", decimals, median(values), unit, decimals,
                  double(values.front()), decimals, double(values.back()));
    return text;
}

// The machine's load average over the last minute, as /proc/loadavg tells it (-1 if unknown).
inline double loadAverage()
{
    double load = -1;
    if (std::FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}
