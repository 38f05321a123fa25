// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Whether a job fits its source: what every command and window checks before it estimates or encodes.

#include <string>

#include "extset/extend_setting.h"
#include "source/source_probe.h"

namespace qvf {

// Empty when the job fits the source (clip inside the frame, output 256 x 1..192, a positive rate, a range
// of finite times in order); else what is wrong, for a message.
std::string CheckJobAgainstSource(const TExtendSetting& setting, const source::TSourceVideoInfo& source);

}  // namespace qvf
