// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback/picture_fit.h"

namespace qvf::playback {

FitRect FitPicture(int areaWidth, int areaHeight, uint32_t pictureWidth, uint32_t pictureHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth == 0 || pictureHeight == 0) return {};
    FitRect r;
    // Compare the two proportions in integers: area wider than the picture means bars left and right.
    if (int64_t(areaWidth) * pictureHeight > int64_t(areaHeight) * pictureWidth) {
        r.Height = areaHeight;
        r.Width = int(int64_t(areaHeight) * pictureWidth / pictureHeight);
    } else {
        r.Width = areaWidth;
        r.Height = int(int64_t(areaWidth) * pictureHeight / pictureWidth);
    }
    if (r.Width == 0 || r.Height == 0) return {};
    r.X = (areaWidth - r.Width) / 2;
    r.Y = (areaHeight - r.Height) / 2;
    return r;
}

}  // namespace qvf::playback
