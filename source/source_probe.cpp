// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/source_probe.h"

#include <algorithm>

#include "scale/area_scale.h"

namespace qvf::source {

SourceProbe::SourceProbe() = default;
SourceProbe::~SourceProbe() = default;

// Each edge is clamped into the picture, and the far edge is kept no lower than the near one. So a
// rectangle partly outside shrinks and one wholly outside becomes empty. The 64-bit sum keeps X +
// Width from overflowing. X -10 with Width 50 on a 32-wide picture gives X 0 and Width 32.
SourceRect CutToPicture(const SourceRect& clip, int64_t width, int64_t height) {
    const int64_t x0 = std::clamp<int64_t>(clip.X, 0, width), y0 = std::clamp<int64_t>(clip.Y, 0, height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(clip.X) + clip.Width, x0, width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(clip.Y) + clip.Height, y0, height);
    return {int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0)};
}

bool SourceProbe::GetScaledSourceFrame(qvf::Picture& picture, const SourceRect& clip, double streamTime) {
    const TSourceVideoInfo& info = Info();
    const auto width = uint32_t(std::max(info.VideoWidth, 0)), height = uint32_t(std::max(info.VideoHeight, 0));
    // The full-size picture is reallocated only when the video size changes, so grab after grab
    // reuses it.
    if (whole_.Width != width || whole_.Height != height) whole_ = qvf::Picture(width, height);
    if (!GetSourceFrame(whole_, streamTime)) return false;
    const SourceRect cut = CutToPicture(clip, width, height);
    // An empty cut, an empty picture, or Pixels not sized Width x Height x 3 leaves `picture`
    // untouched but still returns true.
    if (cut.Width == 0 || cut.Height == 0 || picture.Pixels.empty() ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return true;
    if (!scaler_) scaler_ = std::make_unique<qvf::scale::AreaScaler>();
    // The scaler gives 32-bit pixels; the rows are then copied out as blue, green, red.
    scaled_.resize(size_t(picture.Width) * picture.Height);
    // The pointer starts at the cut's top-left pixel, but the stride stays the whole picture's row
    // of 3 * width bytes.
    scaler_->Scale(whole_.Row(uint32_t(cut.Y)) + 3 * size_t(cut.X), cut.Width, cut.Height, size_t(width) * 3,
                   scaled_.data(), int(picture.Width), int(picture.Height), size_t(picture.Width) * 4);
    const uint32_t* from = scaled_.data();
    // Each 0xFFRRGGBB word gives blue from its low byte, green from the next and red from the
    // third.
    for (uint8_t *to = picture.Pixels.data(), *end = to + picture.Pixels.size(); to != end; to += 3, ++from) {
        to[0] = uint8_t(*from);
        to[1] = uint8_t(*from >> 8);
        to[2] = uint8_t(*from >> 16);
    }
    return true;
}

}  // namespace qvf::source
