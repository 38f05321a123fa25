// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Median-cut colour quantisation after Heckbert, the one used by everything that reduces colours (the frame
// pipeline and the movie writer).
//
// Colours are counted in a histogram of 6 bits of red, 6 of green and 5 of blue; each cell also sums the
// low bits its index drops, so the mean colour of a cell is exact. The used cells are split recursively
// into two boxes, `levels` deep: each split picks the channel with the largest pixel-weighted spread
// (variance) and puts the cells above the box's mean of that channel in the first half, the others in the
// second. Each final box becomes one entry, its pixel-weighted mean colour rounded to the nearest value;
// entries are numbered depth-first, upper half first.

#include <cstdint>
#include <vector>

#include "quantize/indexed_picture.h"

namespace qvf {

class ColourHistogram {
public:
    static constexpr uint32_t kCells = 64 * 64 * 32;
    // At most this many pixels in all, so that the sums of the dropped bits fit their 32-bit cells.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 29;

    static uint32_t CellOf(uint8_t red, uint8_t green, uint8_t blue) {
        return uint32_t(red >> 2) << 11 | uint32_t(green >> 2) << 5 | uint32_t(blue >> 3);
    }

    ColourHistogram();
    // Counts `count` pixels of one colour; throws std::length_error past kMaxPixels.
    void Add(uint8_t red, uint8_t green, uint8_t blue, uint32_t count = 1);
    // Empties the histogram (only the cells in use are touched).
    void Clear();
    uint32_t UsedCells() const { return uint32_t(used_.size()); }

    // The entry MedianCut gave the colour's cell (only for colours that were counted).
    uint8_t EntryOf(uint8_t red, uint8_t green, uint8_t blue) const { return entryOfCell_[CellOf(red, green, blue)]; }

private:
    friend std::vector<Rgb> MedianCut(ColourHistogram& histogram, int levels, uint32_t maxEntries);
    struct Cell {
        uint32_t Count = 0;
        uint32_t LowRed = 0, LowGreen = 0, LowBlue = 0;  // sums of the bits the cell index drops
    };
    std::vector<Cell> cells_;
    std::vector<uint32_t> used_;       // cells with a count, in the order they were first counted
    std::vector<uint8_t> entryOfCell_;
    uint64_t pixels_ = 0;
};

// Cuts the histogram's colours into at most min(2^levels, maxEntries, 256) boxes and returns their mean
// colours; afterwards EntryOf tells each counted colour's entry. When the cut gives more boxes than
// maxEntries, the last boxes are joined into one. An empty histogram gives no entries.
std::vector<Rgb> MedianCut(ColourHistogram& histogram, int levels, uint32_t maxEntries = 256);

}  // namespace qvf
