// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback/player_layout.h"

#include <algorithm>
#include <cctype>

namespace qvf::playback {

// k is the smaller of the two whole ratios, so both sides fit at once; for example, an area of
// 1000x700 and a picture of 320x240 give 1000/320 = 3 and 700/240 = 2, so k = 2, a 640x480 picture
// at (180, 110).
FitRect FitWholeMultiple(int areaWidth, int areaHeight, uint32_t pictureWidth, uint32_t pictureHeight) {
    if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth == 0 || pictureHeight == 0) return {};
    const int64_t k = std::min(int64_t(areaWidth) / pictureWidth, int64_t(areaHeight) / pictureHeight);
    if (k < 1) return {};
    FitRect r;
    r.Width = int(k * pictureWidth);
    r.Height = int(k * pictureHeight);
    r.X = (areaWidth - r.Width) / 2;
    r.Y = (areaHeight - r.Height) / 2;
    return r;
}

// Pixels 0 to barWidth - 1 are spread evenly over 0 to length; for example, a bar 101 pixels wide
// over 1000 samples gives 500 at x = 50. A bar one pixel wide or less always reads 0.
uint64_t SampleAtBar(int x, int barWidth, uint64_t length) {
    if (barWidth <= 1 || x <= 0) return 0;
    if (x >= barWidth - 1) return length;
    // A length of up to 2^40 samples times a bar of up to 2^16 pixels stays within 64 bits.
    return length * uint64_t(x) / uint64_t(barWidth - 1);
}

// The sample is clamped to the length, so the fill never exceeds barWidth; for example, sample 500
// of 1000 in a 200-pixel bar fills 100 pixels.
int BarFill(uint64_t sample, int barWidth, uint64_t length) {
    if (barWidth <= 0 || length == 0) return 0;
    return int(std::min<uint64_t>(sample, length) * uint64_t(barWidth) / length);
}

namespace {
// The far edge is applied before the near one, so a box larger than the screen ends up at the
// screen's left or top edge, and Fits then rejects it.
Box Inside(Box b, const Box& screen) {
    b.X = std::max(screen.X, std::min(b.X, screen.X + screen.Width - b.Width));
    b.Y = std::max(screen.Y, std::min(b.Y, screen.Y + screen.Height - b.Height));
    return b;
}
bool Fits(const Box& b, const Box& screen) {
    return b.X >= screen.X && b.Y >= screen.Y && b.X + b.Width <= screen.X + screen.Width &&
           b.Y + b.Height <= screen.Y + screen.Height;
}
}  // namespace

// Each side is tried in turn; the fallback below is returned unmoved, so it may reach off the
// screen.
Box PlaceBeside(const Box& player, int width, int height, const Box& screen) {
    const Box below{player.X, player.Y + player.Height, width, height};
    const Box right{player.X + player.Width, player.Y, width, height};
    const Box left{player.X - width, player.Y, width, height};
    const Box above{player.X, player.Y - height, width, height};
    for (const Box& side : {below, right, left, above}) {
        // Slid along its edge into the screen, it must still stay off the player.
        const Box moved = Inside(side, screen);
        if (Fits(moved, screen) && !moved.Intersects(player)) return moved;
    }
    return below;
}

// For example, "a2" sorts before "a10": the digit runs "2" and "10" differ in length once leading
// zeros are dropped.
bool NameOrderLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            // Leading zeros do not count; then the longer run is the larger number.
            size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            // The runs have as many significant digits, so comparing their characters orders them
            // by value.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            const int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        // This case covers two letters, a letter against a digit, or any other bytes, which are
        // compared after lowering their case.
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb;
        ++i;
        ++j;
    }
    // One name is a prefix of the other to the eye, so the one with less left over comes first.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal to the eye: any fixed order
}

// The names are taken by value, so sorting them leaves the caller's list as it was; std::unique
// removes only byte-equal names.
std::optional<std::string> NeighbourName(std::vector<std::string> names, const std::string& current, int step) {
    std::sort(names.begin(), names.end(), NameOrderLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The current file may have gone: its place in the order still counts.
    const auto at = std::lower_bound(names.begin(), names.end(), current, NameOrderLess);
    const bool present = at != names.end() && *at == current;
    const auto index = at - names.begin();
    // If current is present, it is skipped. If it is absent, lower_bound already points at the
    // next name. For example, with {a1, a3} and a missing a2, the next name is a3 and the previous
    // is a1.
    if (step > 0) {
        const auto next = index + (present ? 1 : 0);
        if (next >= std::ptrdiff_t(names.size())) return std::nullopt;
        return names[size_t(next)];
    }
    // Any step of zero or less is taken as the previous name.
    if (index == 0) return std::nullopt;
    return names[size_t(index - 1)];
}

}  // namespace qvf::playback
