// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/job_check.h"

#include <cmath>
#include <cstdint>

#include "extset/real_text.h"

namespace qvf {

std::string CheckJobAgainstSource(const TExtendSetting& s, const source::TSourceVideoInfo& source) {
    // The right and bottom edges are summed in 64 bits, so a huge srcx + srcw cannot wrap round
    // and seem to lie inside the frame.
    if (s.srcw < 1 || s.srch < 1 || s.srcx < 0 || s.srcy < 0 || int64_t(s.srcx) + s.srcw > source.VideoWidth ||
        int64_t(s.srcy) + s.srch > source.VideoHeight) {
        return "the clipping rectangle (" + std::to_string(s.srcx) + "," + std::to_string(s.srcy) + "," + std::to_string(s.srcw) +
               "," + std::to_string(s.srch) + ") is not inside the " + std::to_string(source.VideoWidth) + "x" +
               std::to_string(source.VideoHeight) + " frame";
    }
    // The width must be exactly 256, while the height may be anything from 1 to 192.
    if (s.dstw != 256 || s.dsth < 1 || s.dsth > 192) {
        return "the output size " + std::to_string(s.dstw) + "x" + std::to_string(s.dsth) + " is not 256 x 1..192";
    }
    // A NaN fails isfinite and is reported through FormatSettingReal as NAN.
    if (!std::isfinite(s.FPS) || s.FPS <= 0) return "the frame rate " + FormatSettingReal(s.FPS) + " is not positive";
    // A start equal to the end passes, so an empty range counts as in order.
    if (!std::isfinite(s.StartTimeSec) || !std::isfinite(s.EndTimeSec) || s.StartTimeSec < 0 || s.EndTimeSec < s.StartTimeSec) {
        return "the range " + FormatSettingReal(s.StartTimeSec) + " to " + FormatSettingReal(s.EndTimeSec) + " is not in order";
    }
    // An empty string is the only sign that the job fits.
    return {};
}

}  // namespace qvf
