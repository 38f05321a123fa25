// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the player puts things: the picture at whole multiples of its size, the seek bar's positions on
// the sample clock, the info window beside the player, and the next movie of a folder in name order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/picture_fit.h"

namespace qvf::playback {

// The picture at the largest whole multiple of its size that fits the area, centred; empty when not even
// its own size fits (or either has no size).
FitRect FitWholeMultiple(int areaWidth, int areaHeight, uint32_t pictureWidth, uint32_t pictureHeight);

// The sample a bar `barWidth` pixels wide stands for at pixel x (clamped to the bar): pixel 0 is the
// start, the last pixel the end.
uint64_t SampleAtBar(int x, int barWidth, uint64_t length);
// How many of the bar's pixels lie before `sample`.
int BarFill(uint64_t sample, int barWidth, uint64_t length);

struct Box {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Box&) const = default;
    bool Intersects(const Box& o) const {
        return X < o.X + o.Width && o.X < X + Width && Y < o.Y + o.Height && o.Y < Y + Height;
    }
};

// Where a window of `size` goes beside `player` (both with their frames) on `screen`: below it, else to
// its right, else to its left, else above it, whichever first fits the screen; below it when none does.
// Left-aligned (top-aligned beside), moved back inside the screen along that edge. Never over the player.
Box PlaceBeside(const Box& player, int width, int height, const Box& screen);

// Names compared as people read them: letters without regard to case, runs of digits by their value.
bool NameOrderLess(const std::string& a, const std::string& b);
// The name `step` places (+1 the next, -1 the previous) from `current` among `names` in name order, or
// nothing past either end.
std::optional<std::string> NeighbourName(std::vector<std::string> names, const std::string& current, int step);

}  // namespace qvf::playback
