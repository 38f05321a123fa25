// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Real numbers as the extended-settings file and the probe report write them: the general format with at
// most 15 significant digits and no trailing zeros, always with a period (0 as 0, 12.5 as 12.5, 150 / 29.97 as
// 5.00500500500501), in exponent form only for magnitudes that the plain form cannot show in 15 digits.

#include <string>

namespace qvf {

std::string FormatSettingReal(double value);

// "%.Nf" with a period whatever the locale (a Qt program takes the user's locale for the C library).
std::string FormatFixed(double value, int decimals);

}  // namespace qvf
