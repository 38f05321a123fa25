// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/real_text.h"

#include <charconv>
#include <cmath>

namespace qvf {

std::string FormatSettingReal(double value) {
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : (std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF"));
    // std::to_chars does not follow the locale, so the separator is always a period.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    char text[400];  // the widest double in fixed form with a few decimals
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

}  // namespace qvf
