// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The source frame rate from its frame duration in 100-ns units: durations inside eight narrow windows snap
// to the usual broadcast rates, any other gives 10,000,000 divided by the duration. Only the low 32 bits
// take part in the window test.

#include <cstdint>

namespace qvf::source {

inline double FrameRateFromFrameDuration(int64_t duration100ns) {
    struct Window {
        uint32_t first, last;
        double rate;
    };
    static constexpr Window kWindows[] = {
        {166665, 166667, 60},    {166832, 166834, 59.94}, {199999, 200001, 50}, {333332, 333334, 30},
        {333666, 333668, 29.97}, {399999, 400001, 25},    {416665, 416667, 24}, {417082, 417084, 23.976},
    };
    const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(duration100ns) & 0xFFFFFFFFu);
    for (const Window& w : kWindows)
        if (low >= w.first && low <= w.last) return w.rate;
    return 10000000.0 / static_cast<double>(duration100ns);
}

}  // namespace qvf::source
