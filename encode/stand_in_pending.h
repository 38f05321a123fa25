/*
 * Holds an encoding job's settings record and the small steps the frame pipeline takes with it:
 * resetting it from a probed TSourceVideoInfo, scaling a picture's bytes by the brightness
 * percent, clock text for times, frame-rate text and its parsing, and a palette paired with an
 * index plane. ResetExtendSetting touches only the parts it is asked for, so FPS and any part not
 * asked for keep their values.
 */
#pragma once
// TEMPORARY: the settings record and the frame pipeline of the settings tool, in the shapes they are being
// built in; removed when the real ones are in the tree.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/video_frame.h"
#include "platform/video/source_probe.h"

namespace qvf {

using platform::video::TSourceVideoInfo;
inline constexpr const char* kExtendSettingId = "qvfenc ExtendSetting format0";

struct TExtendSetting {
    int32_t srcx = 0, srcy = 0, srcw = 0, srch = 0;
    int32_t dstw = 256, dsth = 192;
    int32_t Bright = 110;
    double StartTimeSec = 0, EndTimeSec = 0;
    double FPS = 0;
    bool operator==(const TExtendSetting&) const = default;
};

inline void ResetExtendSetting(TExtendSetting& setting, const TSourceVideoInfo& source, bool clipPart, bool timePart) {
    if (clipPart) {
        setting.srcx = 0;
        setting.srcy = 0;
        setting.srcw = source.VideoWidth;
        // A height of at least 1 keeps the ratio below from dividing by zero.
        setting.srch = std::max(source.VideoHeight, 1);
        const double ratio = std::max(double(setting.srcw) / setting.srch, 1.0);
        setting.dstw = 256;
        // The ratio is at least 1, so 256 / ratio is at most 256 and the min caps it at 192. A
        // 640x480 source gives 192, and a 1920x1080 one gives 144.
        setting.dsth = std::min(int32_t(256 / ratio), 192);
        setting.Bright = 110;
    }
    if (timePart) {
        setting.StartTimeSec = 0;
        setting.EndTimeSec = source.StreamLength;
    }
}

inline void ApplyBrightness(Picture& picture, int32_t bright) {
    if (bright == 100) return;
    // The factor is Bright in 1/256 units. For 110 it is 281, so a byte of 200 becomes 200 * 281
    // >> 8 = 219.
    const int64_t factor = int64_t(bright) * 256 / 100;
    for (uint8_t& v : picture.Pixels) v = uint8_t(std::clamp<int64_t>((v * factor) >> 8, 0, 255));
}

inline std::string FormatClockTime(double t) {
    char text[96];
    std::snprintf(text, sizeof text, "%lld:%.2lld:%.2lld.%.3lld", (long long)(t / 3600), (long long)(t / 60) % 60,
                  (long long)t % 60, (long long)(t * 1000) % 1000);
    return text;
}

inline std::vector<std::string> FrameRateChoices(double r) {
    // The negated test also sends NaN to 60.
    if (!(r <= 60)) r = 60;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", r);
    return {text};
}

inline double FrameRateOfChoice(const std::string& text, double fallback) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads a leading number and ignores what follows it; text that does not start with
    // a number gives the fallback.
    return result.ec == std::errc() ? value : fallback;
}

struct FramePaletteAndPlane {
    TQvfPalette Palette{};
    std::vector<uint8_t> Plane;
};

}  // namespace qvf
