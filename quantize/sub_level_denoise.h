// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A gentle denoise of what the display cannot show, for the size dial: each channel of a pixel shows its
// running mean, which follows every frame by a quarter of the way, while the channel stays within the
// threshold of it; a larger change is movement, which passes untouched and starts the mean afresh. Sensor
// noise under the threshold thus mostly vanishes, and moving pictures are not smeared.
//
// Why: sensor noise of a few values a channel flips a still pixel's nearest level from frame to frame, so
// the quantiser's keep rule sees change where a viewer sees none, and a still camera's movie costs many
// times what its picture does. Held near its mean, a still pixel stands still. Why a fresh start and not a
// band that drags the mean along: a dragged mean lags moving pictures in every frame, which the keep rule
// then chases, and the movie's size stops falling steadily with the strength. Why a running mean and not
// the first value held: a held sample is as noisy as any, and every later frame would be judged against
// its error; the mean settles on the pixel's true colour.

#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"

namespace qvf {

// Strengths 1..kMaxDenoise, 0 off: a strength of N takes a change of at most N / 4 (of 255) in a channel
// for noise, so the strongest stays under one display level (8). Quarters, so that the size dial's
// neighbouring steps make movies a few percent apart.
constexpr int kDenoisePerValue = 4;
constexpr int kMaxDenoise = 7 * kDenoisePerValue;

class SubLevelDenoise {
public:
    explicit SubLevelDenoise(int strength);
    // Filters the next frame of the movie in place. A picture of another size than the last starts afresh.
    void Apply(Picture& picture);

private:
    int limit_;  // the largest change a channel taken for noise, in 1/16 of an 8-bit value
    uint32_t width_ = 0, height_ = 0;
    std::vector<uint16_t> mean_;  // per channel, in 1/16 of a value
};

}  // namespace qvf
