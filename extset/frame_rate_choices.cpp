// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/frame_rate_choices.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "extset/real_text.h"

namespace qvf {

std::vector<std::string> FrameRateChoices(double videoFrameRate) {
    double r = videoFrameRate;
    // The negated test also catches NaN, so a NaN rate or any rate above 60 is offered as 60.
    if (!(r <= 60)) r = 60;
    int n = int(std::max(r, 0.0));
    // A fractional rate takes one more slot, so 29.97 gives n = 30: the choices 1 to 29, then
    // 29.970000.
    if (r != std::trunc(r)) n += 1;
    n = std::min(n, 61);
    std::vector<std::string> choices;
    for (int k = 1; k <= n - 1; ++k) choices.push_back(FormatFixed(k, 6));
    choices.push_back(FormatFixed(r, 6));
    return choices;
}

double FrameRateOfChoice(const std::string& text, double fallback) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a leading number is needed; any text after it is ignored.
    return result.ec == std::errc() ? value : fallback;
}

}  // namespace qvf
