#pragma once
// What the benchmarks share.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

// Runs step the given number of times; the median time in milliseconds.
inline double medianMs(int runs, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        step();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
