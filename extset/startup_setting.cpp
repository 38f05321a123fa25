// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/startup_setting.h"

#include "extset/frame_rate_choices.h"

namespace qvf {

TExtendSetting StartupSetting(const source::TSourceVideoInfo& source) {
    TExtendSetting setting;
    ResetExtendSetting(setting, source, true, true);
    const std::vector<std::string> rates = FrameRateChoices(source.VideoFrameRate);
    // FPS is read back from the last choice's text, so it equals the rate the list shows to six
    // decimals, and a NaN source rate gives 60.
    setting.FPS = rates.empty() ? source.VideoFrameRate : FrameRateOfChoice(rates.back(), source.VideoFrameRate);
    return setting;
}

}  // namespace qvf
