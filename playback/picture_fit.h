// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where a picture goes in a larger area when it is stretched as far as it can while keeping its
// proportions: centred, with bars on the two sides it does not reach.

#include <cstdint>

namespace qvf::playback {

struct FitRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const FitRect&) const = default;
};

// An empty rectangle when the area or the picture has no size.
FitRect FitPicture(int areaWidth, int areaHeight, uint32_t pictureWidth, uint32_t pictureHeight);

}  // namespace qvf::playback
