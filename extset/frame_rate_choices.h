// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The output frame rates the settings window offers for a source, as the texts of its list.

#include <string>
#include <vector>

namespace qvf {

// The output frame rates offered for a source: "%.6f" of 1, 2, ... below the source rate and of the source
// rate itself (at most 60), the last being the default.
std::vector<std::string> FrameRateChoices(double videoFrameRate);
// The number a choice's text holds, or `fallback` when it holds none.
double FrameRateOfChoice(const std::string& text, double fallback);

}  // namespace qvf
