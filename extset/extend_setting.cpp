// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/extend_setting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvf {

void ResetExtendSetting(TExtendSetting& setting, const source::TSourceVideoInfo& source, bool clipPart, bool timePart) {
    if (clipPart) {
        setting.srcx = 0;
        setting.srcy = 0;
        setting.srcw = source.VideoWidth;
        setting.srch = std::max(source.VideoHeight, 1);
        const double ratio = std::max(double(setting.srcw) / setting.srch, 1.0);
        setting.dstw = 256;
        // The ratio is at least 1, so 256 / ratio is at most 256 and the min caps it at 192; a
        // 1920x1080 source gives 144. The max on the height keeps a zero-height source from
        // dividing by zero.
        setting.dsth = std::min(int32_t(256 / ratio), 192);
        setting.Bright = 110;
    }
    if (timePart) {
        setting.StartTimeSec = 0;
        setting.EndTimeSec = source.StreamLength;
    }
}

void ApplyBrightness(Picture& picture, int32_t bright) {
    if (bright == 100) return;
    const int64_t factor = int64_t(bright) * 256 / 100;
    // The table turns each pixel into one lookup instead of a multiply. At 110 the factor is 281,
    // so 200 maps to 219.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(std::clamp<int64_t>((v * factor) >> 8, 0, 255));
    for (uint8_t& v : picture.Pixels) v = table[v];
}

ClockParts ClockPartsOf(double t) {
    // Far beyond any stream; keeps the conversions to integers defined for any value a file may hold.
    constexpr double kLimit = 1e12;
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, -kLimit, kLimit);
    // Each part is truncated on its own, so a negative time gives negative parts: -83.5 s is 0,
    // -1, -23, -500.
    return {int64_t(t / 60 / 60), int64_t(t / 60) % 60, int64_t(t) % 60, int64_t(t * 1000) % 1000};
}

std::string FormatClockTime(double seconds) {
    const ClockParts p = ClockPartsOf(seconds);
    char text[96];
    // The precision in %.2lld acts as a minimum digit count, padding minutes and seconds with a
    // leading zero.
    std::snprintf(text, sizeof text, "%lld:%.2lld:%.2lld.%.3lld", (long long)p.Hours, (long long)p.Minutes,
                  (long long)p.Seconds, (long long)p.Milliseconds);
    return text;
}

}  // namespace qvf
