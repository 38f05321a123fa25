// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Whether the movie's pictures keep the clip's proportions. The output is always 256 wide and 16 to 192
// high, so a clip taller than 4:3 or wider than 16:1 (a portrait video at start-up, for one) is squeezed or
// stretched; the settings window and the `qvf extset` and `qvf encode` commands say so.

#include <optional>
#include <string>

#include "extset/extend_setting.h"

namespace qvf {

// Proportions that differ by more than this (relative to the clip's) are pointed out.
inline constexpr double kAspectTolerance = 0.05;

struct AspectComparison {
    double Clip = 0;    // srcw / srch (0 without height)
    double Output = 0;  // dstw / dsth (0 without height)
    bool Differs = false;
};

AspectComparison CompareAspect(const TExtendSetting& setting);

// The commands' warning line when the proportions differ, e.g. "warning: the clip 480x640 (W/H 0.75000)
// becomes pictures of 256x192 (W/H 1.33333): the movie will look 78 % wider than the source"; else nothing.
std::optional<std::string> AspectWarning(const TExtendSetting& setting);

}  // namespace qvf
