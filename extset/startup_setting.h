// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The job the settings window starts with for a source.

#include "extset/extend_setting.h"
#include "source/source_probe.h"

namespace qvf {

// The job the settings tool starts with for a source (also the encoder's job for a video given alone): the
// whole frame and stream, brightness 110, and the last of the frame rates offered (the source's own, at most 60).
TExtendSetting StartupSetting(const source::TSourceVideoInfo& source);

}  // namespace qvf
