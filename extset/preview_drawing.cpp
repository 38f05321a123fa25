// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/preview_drawing.h"

#include <algorithm>
#include <cmath>

namespace qvf {

namespace {

struct Rect {
    int64_t Left, Top, Right, Bottom;
    bool Empty() const { return Left >= Right || Top >= Bottom; }
};

// The far edges are summed in 64 bits; a negative width or height leaves Right below Left or
// Bottom above Top, which Empty reports.
Rect CutToPicture(const Picture& p, int32_t x, int32_t y, int32_t width, int32_t height) {
    return {std::max<int64_t>(x, 0), std::max<int64_t>(y, 0), std::min<int64_t>(int64_t(x) + width, p.Width),
            std::min<int64_t>(int64_t(y) + height, p.Height)};
}

struct Blend {
    uint32_t Add[3];  // (weight * channel) >> 8, blue, green, red
    uint32_t Keep;    // 256 - weight
    void Apply(uint8_t* bgr) const {
        // With weight 256, Keep is 0 and the pixel becomes the colour; with weight 0, Add is 0 and
        // Keep 256, so the pixel is unchanged.
        for (int c = 0; c < 3; ++c) bgr[c] = uint8_t(Add[c] + ((bgr[c] * Keep) >> 8));
    }
};

Blend MakeBlend(uint32_t colour, int32_t weight) {
    // Clamping to 0..256 keeps 256 - w from wrapping below zero.
    const uint32_t w = uint32_t(std::clamp(weight, 0, 256));
    // The colour's low byte is blended into the first byte of each pixel, its next byte into the
    // second and its third byte into the third.
    return {{(w * (colour & 0xFF)) >> 8, (w * ((colour >> 8) & 0xFF)) >> 8, (w * ((colour >> 16) & 0xFF)) >> 8}, 256 - w};
}

}  // namespace

void SetBitmapFormat(Picture& picture, int32_t width, int32_t height) {
    // A negative width or height becomes 0.
    picture = Picture(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)));
}

void BlendFillRect(Picture& p, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t weight) {
    const Rect r = CutToPicture(p, x, y, width, height);
    if (r.Empty()) return;
    const Blend blend = MakeBlend(colour, weight);
    for (int64_t row = r.Top; row < r.Bottom; ++row) {
        uint8_t* line = p.Row(uint32_t(row));
        for (int64_t col = r.Left; col < r.Right; ++col) blend.Apply(line + 3 * col);
    }
}

void DrawFrameRect(Picture& p, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t weight) {
    const Rect r = CutToPicture(p, x, y, width, height);
    if (r.Empty()) return;
    const Blend blend = MakeBlend(colour, weight);
    for (int64_t col = r.Left; col < r.Right; ++col) {
        blend.Apply(p.Row(uint32_t(r.Top)) + 3 * col);
        // A one-row rectangle is blended once, not twice.
        if (r.Bottom - 1 > r.Top) blend.Apply(p.Row(uint32_t(r.Bottom - 1)) + 3 * col);
    }
    // The side pass runs from Top + 1 to Bottom - 2, so the corners already blended by the row
    // pass are not blended again.
    for (int64_t row = r.Top + 1; row < r.Bottom - 1; ++row) {
        blend.Apply(p.Row(uint32_t(row)) + 3 * r.Left);
        // A one-column rectangle is blended once per row.
        if (r.Right - 1 > r.Left) blend.Apply(p.Row(uint32_t(row)) + 3 * (r.Right - 1));
    }
}

void DrawRangeStrip(Picture& strip, double start, double end, double length) {
    std::fill(strip.Pixels.begin(), strip.Pixels.end(), uint8_t(255));
    // A zero, negative or NaN length leaves the strip all white.
    if (!(length > 0)) return;
    const double w = strip.Width;
    // Positions are clamped to 0..W: a 200-pixel strip over 100 s puts a start of 25 s at column
    // 50.
    const auto at = [&](double t) { return std::clamp(std::trunc(w * t / length), 0.0, w); };
    // An end before the start gives right below left, so nothing is drawn.
    const auto left = int64_t(at(start)), right = int64_t(at(end));
    for (uint32_t y = 0; y < strip.Height; ++y) {
        for (int64_t x = left; x < right; ++x) {
            uint8_t* p = strip.Row(y) + 3 * x;
            // In blue, green, red order this is pure blue.
            p[0] = 255, p[1] = 0, p[2] = 0;
        }
    }
}

}  // namespace qvf
