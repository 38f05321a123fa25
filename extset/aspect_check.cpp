// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/aspect_check.h"

#include <cmath>

#include "extset/real_text.h"

namespace qvf {

AspectComparison CompareAspect(const TExtendSetting& s) {
    AspectComparison c;
    c.Clip = s.srch != 0 ? double(s.srcw) / s.srch : 0;
    c.Output = s.dsth != 0 ? double(s.dstw) / s.dsth : 0;
    // Compares the ratio of the two proportions to 1. A 480x640 clip (0.75) turned into 256x192
    // (1.333) gives 1.778, which is off by 0.778, well past the tolerance. A zero height on either
    // side never counts as differing.
    c.Differs = c.Clip > 0 && c.Output > 0 && std::fabs(c.Output / c.Clip - 1) > kAspectTolerance;
    return c;
}

std::optional<std::string> AspectWarning(const TExtendSetting& s) {
    const AspectComparison c = CompareAspect(s);
    if (!c.Differs) return std::nullopt;
    // A positive change means the output is wider than the clip.
    const double change = c.Output / c.Clip - 1;
    const auto size = [](int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); };
    return "warning: the clip " + size(s.srcw, s.srch) + " (W/H " + FormatFixed(c.Clip, 5) + ") becomes pictures of " +
           size(s.dstw, s.dsth) + " (W/H " + FormatFixed(c.Output, 5) + "): the movie will look " +
           FormatFixed(std::fabs(change) * 100, 0) + " % " + (change > 0 ? "wider" : "narrower") + " than the source";
}

}  // namespace qvf
