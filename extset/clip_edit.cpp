// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/clip_edit.h"

#include <algorithm>
#include <cmath>

#include "extset/trunc32.h"

namespace qvf {

namespace {

// Proportions before a change; a rectangle without height counts as square.
double RatioOf(const TExtendSetting& s) { return s.srch != 0 ? double(s.srcw) / s.srch : 1.0; }


}  // namespace

// The order matters: the minimum size comes first, then the output height from the clip's
// proportions, then the clip height from the output height, and last the frame bounds. Those
// bounds may cut the width or height below 16. A 640x480 clip gives a dsth of 192 and a srch of
// 640 / (256 / 192) = 480.
void NormalizeClip(TExtendSetting& s, int32_t videoWidth, int32_t videoHeight) {
    s.srcw = std::max(s.srcw, 16);
    s.srch = std::max(s.srch, 16);
    const double ratio = std::max(double(s.srcw) / s.srch, 1.0);
    s.dsth = std::clamp(Trunc32(256 / ratio), 16, 192);
    // Rederiving the height from the width cuts a clip taller than 4:3 to 4:3, so 480x640 becomes
    // 480x360. A clip wider than 16:1 is made taller instead.
    s.srch = std::max(Trunc32(s.srcw / (256.0 / s.dsth)), 16);
    s.srcx = std::max(s.srcx, 0);
    s.srcy = std::max(s.srcy, 0);
    // The corner is pulled into the frame before the size is cut, so the cuts below measure from a
    // point inside it.
    if (s.srcx >= videoWidth) s.srcx = videoWidth - 1;
    if (s.srcy >= videoHeight) s.srcy = videoHeight - 1;
    // int64_t keeps srcx + srcw from overflowing.
    if (int64_t(s.srcx) + s.srcw > videoWidth) s.srcw = videoWidth - s.srcx;
    if (int64_t(s.srcy) + s.srch > videoHeight) s.srch = videoHeight - s.srcy;
}

ClipRegion HitTestClip(const TExtendSetting& s, int32_t x, int32_t y) {
    const int64_t dx = int64_t(x) - s.srcx, dy = int64_t(y) - s.srcy;
    ClipRegion region = dx >= 0 && dx < s.srcw && dy >= 0 && dy < s.srch ? ClipRegion::Inside : ClipRegion::Outside;
    // The edge zones reach 8 pixels to either side of an edge, so they can claim points just
    // outside the rectangle. Later tests win: the corner beats the right and bottom edges, and
    // those beat the left edge.
    if (s.srcw > 16 && s.srch > 16 && dx >= -8 && dx < s.srcw + 8 && dy >= -8 && dy < s.srch + 8) {
        const bool right = dx >= s.srcw - 8 && dx < s.srcw + 8;
        const bool bottom = dy >= s.srch - 8 && dy < s.srch + 8;
        if (dx >= -8 && dx < 8) region = ClipRegion::LeftEdge;
        if (right) region = ClipRegion::RightEdge;
        if (bottom) region = ClipRegion::BottomEdge;
        if (right && bottom) region = ClipRegion::BottomRightCorner;
    }
    return region;
}

void DragClip(TExtendSetting& s, ClipRegion region, int32_t x, int32_t y, int32_t lastX, int32_t lastY) {
    // The ratio is taken before this step changes anything, so the side edges keep the proportions
    // the rectangle had.
    const double ratio = RatioOf(s);
    switch (region) {
        case ClipRegion::Outside:
        case ClipRegion::BottomRightCorner:
            s.srcw = x - s.srcx;
            s.srch = y - s.srcy;
            break;
        case ClipRegion::Inside:
            s.srcx += x - lastX;
            s.srcy += y - lastY;
            s.srch += 1;  // the height is recomputed from the width when normalised
            break;
        case ClipRegion::LeftEdge:
            s.srcx += x - lastX;
            s.srcw -= x - lastX;
            s.srch = Trunc32(s.srcw / ratio) + 1;
            break;
        case ClipRegion::RightEdge:
            s.srcw += x - lastX;
            s.srch = Trunc32(s.srcw / ratio) + 1;
            break;
        case ClipRegion::BottomEdge:
            s.srch += y - lastY;
            break;
    }
}

bool ClipCoversFrame(const TExtendSetting& s, int32_t videoWidth, int32_t videoHeight) {
    // One output row stands for srcw / 256 source rows; "全体" leaves less than one row plus the truncation.
    return s.srcx == 0 && s.srcy == 0 && s.srcw == videoWidth && s.srch <= videoHeight &&
           int64_t(videoHeight - s.srch) * 256 < int64_t(s.srcw) + 256;
}

ClipRegion DragRegion(const TExtendSetting& s, int32_t x, int32_t y, int32_t videoWidth, int32_t videoHeight) {
    const ClipRegion region = HitTestClip(s, x, y);
    return region == ClipRegion::Inside && ClipCoversFrame(s, videoWidth, videoHeight) ? ClipRegion::Outside : region;
}

void DrawClip(TExtendSetting& s, int32_t pressX, int32_t pressY, int32_t x, int32_t y, int32_t videoWidth,
              int32_t videoHeight) {
    // The pointer is clamped to videoWidth itself, not videoWidth - 1, so a drag to the edge takes
    // in the last column.
    x = std::clamp(x, 0, videoWidth);
    y = std::clamp(y, 0, videoHeight);
    s.srcx = std::min(pressX, x);
    s.srcy = std::min(pressY, y);
    s.srcw = std::abs(x - pressX);
    s.srch = std::abs(y - pressY);
    NormalizeClip(s, videoWidth, videoHeight);
    // Drawn to the left or upwards: the size normalising gave hangs from the press point, not from the pointer.
    // (Normalising again could change the size: only the frame's top and left edges are kept.)
    if (x < pressX) s.srcx = std::max(pressX - s.srcw, 0);
    if (y < pressY) s.srcy = std::max(pressY - s.srch, 0);
}

void MagnifyClip(TExtendSetting& s) {
    const double ratio = RatioOf(s);
    // Moving in by one pixel on each side keeps the centre. srcx may pass the frame here;
    // normalising brings it back.
    s.srcx += 1;
    s.srcw -= 2;
    s.srch = Trunc32(s.srcw / ratio) + 1;
}

void ReduceClip(TExtendSetting& s) {
    const double ratio = RatioOf(s);
    s.srcx -= 1;
    s.srcw += 2;
    s.srch = Trunc32(s.srcw / ratio) + 1;
}

}  // namespace qvf
