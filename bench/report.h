// SPDX-License-Identifier: MIT
#pragma once

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// What the benchmarks share: one row of the table, medians, and the
// resident memory read from /proc.
namespace bench {

inline void row(const std::string &what, const std::string &figure, const std::string &target,
                const char *verdict)
{
    std::printf("%-52s %18s %12s  %s\n", what.c_str(), figure.c_str(), target.c_str(), verdict);
    std::fflush(stdout);
}

inline const char *verdict(bool pass)
{
    return pass ? "pass" : "MISS";
}

inline std::string format(const char *pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// VmRSS of this process (or of `pid`), in kB; -1 when it cannot be read.
inline long residentKb(const std::string &pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = -1;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bytes malloc has handed out and not had back, in MB.
inline double heapInUseMb()
{
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

} // namespace bench
