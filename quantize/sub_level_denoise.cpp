// SPDX-License-Identifier: GPL-2.0-or-later
#include "quantize/sub_level_denoise.h"

#include <algorithm>
#include <cstdlib>

namespace qvf {

namespace {

// Each frame moves the mean by 1 / 2^kShift of its difference: the noise left is about a third of the
// source's, and a slow change is followed within a few frames.
constexpr int kShift = 2;

}  // namespace

SubLevelDenoise::SubLevelDenoise(int strength) : limit_(std::clamp(strength, 0, kMaxDenoise) * 16 / kDenoisePerValue) {}

void SubLevelDenoise::Apply(Picture& picture) {
    if (limit_ == 0) return;
    const size_t values = picture.Pixels.size();
    uint8_t* p = picture.Pixels.data();
    if (picture.Width != width_ || picture.Height != height_ || mean_.size() != values) {
        width_ = picture.Width, height_ = picture.Height;
        mean_.resize(values);
        for (size_t i = 0; i < values; ++i) mean_[i] = uint16_t(p[i] << 4);
        return;
    }
    const int limit = limit_;
    for (size_t i = 0; i < values; ++i) {
        const int wanted = p[i] << 4;
        int mean = mean_[i];
        // A change past the band is movement: it passes untouched, and the mean starts there.
        if (std::abs(wanted - mean) > limit) {
            mean_[i] = uint16_t(wanted);
            continue;
        }
        // Within it the mean settles on the pixel's own colour, rounded towards it so that it gets there.
        const int change = wanted - mean;
        mean += change >= 0 ? (change + (1 << kShift) - 1) >> kShift : -((-change + (1 << kShift) - 1) >> kShift);
        mean_[i] = uint16_t(mean);
        p[i] = uint8_t((mean + 8) >> 4);
    }
}

}  // namespace qvf
