// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Real numbers truncated toward zero into 32-bit integers, as the settings tool's arithmetic does; a NaN gives
// 0 and a result out of range (a degenerate rectangle, absurd numbers from a hand-edited file) is held at
// the limits instead of being undefined.

#include <algorithm>
#include <cstdint>

namespace qvf {

inline int32_t Trunc32(double v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace qvf
