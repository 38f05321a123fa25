// SPDX-License-Identifier: GPL-2.0-or-later
#include "quantize/median_cut.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qvf {

// Both tables are allocated at full size once; later pictures reuse them through Clear.
ColourHistogram::ColourHistogram() : cells_(kCells), entryOfCell_(kCells, 0) {}

void ColourHistogram::Add(uint8_t red, uint8_t green, uint8_t blue, uint32_t count) {
    if (count == 0) return;
    // The check comes before any change, so a throw leaves the histogram as it was.
    if (pixels_ + count > kMaxPixels) throw std::length_error("ColourHistogram: too many pixels");
    pixels_ += count;
    Cell& cell = cells_[CellOf(red, green, blue)];
    // A cell is listed in used_ only when its count first leaves zero, so each cell appears once.
    if (cell.Count == 0) used_.push_back(CellOf(red, green, blue));
    cell.Count += count;
    cell.LowRed += uint32_t(red & 3) * count;
    cell.LowGreen += uint32_t(green & 3) * count;
    // Red and green drop two bits and blue drops three, matching CellOf; red 201 adds 1 per pixel
    // to LowRed.
    cell.LowBlue += uint32_t(blue & 7) * count;
}

void ColourHistogram::Clear() {
    // entryOfCell_ is left as it is; MedianCut rewrites it for every counted cell.
    for (uint32_t c : used_) cells_[c] = Cell{};
    used_.clear();
    pixels_ = 0;
}

namespace {

// One used cell: its exact mean colour and its pixel count.
struct Item {
    float Mean[3];  // red, green, blue
    uint32_t Count;
    uint32_t Cell;
};

struct Range {
    size_t Begin, End;
};

class Cutter {
public:
    Cutter(std::vector<Item>& items, int levels) : items_(items), levels_(levels) {}

    // Splits items_[begin, end) and appends its final boxes, depth-first, upper half first.
    void Split(size_t begin, size_t end, int depth) {
        if (depth < levels_ && end - begin >= 2) {
            double weight = 0, sum[3] = {}, squares[3] = {};
            for (size_t i = begin; i < end; ++i) {
                const double n = items_[i].Count;
                weight += n;
                for (int c = 0; c < 3; ++c) {
                    const double m = items_[i].Mean[c];
                    sum[c] += n * m;
                    squares[c] += n * m * m;
                }
            }
            int channel = -1;
            double widest = 0;
            for (int c = 0; c < 3 && weight > 0; ++c) {
                // Weighted squared deviation as sum of n·m² minus (sum of n·m)² / weight: two
                // single-pixel items at 0 and 8 give 64 − 64/2 = 32.
                const double spread = squares[c] - sum[c] * sum[c] / weight;
                // A strict comparison keeps the earlier channel on ties, and a box with no spread
                // keeps channel −1 and is not split.
                if (spread > widest) {
                    widest = spread;
                    channel = c;
                }
            }
            if (channel >= 0) {
                const double mean = sum[channel] / weight;
                const auto first = items_.begin() + long(begin), last = items_.begin() + long(end);
                // The partition is not stable, so order within each half is unspecified; only each
                // box being a contiguous range is relied on.
                const auto middle = std::partition(first, last, [&](const Item& item) { return item.Mean[channel] > mean; });
                // Rounding can leave a box of equal values with a tiny spread; such a box is not split.
                if (middle != first && middle != last) {
                    const size_t split = size_t(middle - items_.begin());
                    Split(begin, split, depth + 1);
                    Split(split, end, depth + 1);
                    return;
                }
            }
        }
        // A box ends here when the depth is reached, it holds one item, or no split was possible.
        boxes_.push_back({begin, end});
    }

    std::vector<Range>& boxes() { return boxes_; }

private:
    std::vector<Item>& items_;
    int levels_;
    std::vector<Range> boxes_;
};

}  // namespace

std::vector<Rgb> MedianCut(ColourHistogram& histogram, int levels, uint32_t maxEntries) {
    std::vector<Item> items;
    items.reserve(histogram.used_.size());
    for (uint32_t c : histogram.used_) {
        const ColourHistogram::Cell& cell = histogram.cells_[c];
        const float n = float(cell.Count);
        // The cell index gives the kept high bits (for example, red bits 50 give 200), and the
        // average dropped bits are added back.
        items.push_back({{float((c >> 11) << 2) + float(cell.LowRed) / n, float(((c >> 5) & 63) << 2) + float(cell.LowGreen) / n,
                          float((c & 31) << 3) + float(cell.LowBlue) / n},
                         cell.Count,
                         c});
    }
    std::vector<Rgb> entries;
    if (items.empty()) return entries;

    // Depth is clamped to 0..8, so there are at most 256 boxes; depth 0 gives one box.
    Cutter cutter(items, std::clamp(levels, 0, 8));
    cutter.Split(0, items.size(), 0);
    std::vector<Range>& boxes = cutter.boxes();
    // A maxEntries of 0 is raised to 1.
    const size_t cap = std::clamp<uint32_t>(maxEntries, 1, 256);
    while (boxes.size() > cap) {  // boxes are consecutive ranges, so the last two join into one
        // Boxes were appended in range order, so the last two are adjacent and join into one
        // range.
        boxes[boxes.size() - 2].End = boxes.back().End;
        boxes.pop_back();
    }

    for (const Range& box : boxes) {
        double weight = 0, sum[3] = {};
        for (size_t i = box.Begin; i < box.End; ++i) {
            weight += items[i].Count;
            for (int c = 0; c < 3; ++c) sum[c] += double(items[i].Count) * items[i].Mean[c];
        }
        uint8_t mean[3];
        for (int c = 0; c < 3; ++c) mean[c] = uint8_t(std::clamp(std::lround(sum[c] / weight), 0L, 255L));
        // There are at most 256 boxes, so every entry number fits a byte.
        const auto entry = uint8_t(entries.size());
        entries.push_back({mean[0], mean[1], mean[2]});
        for (size_t i = box.Begin; i < box.End; ++i) histogram.entryOfCell_[items[i].Cell] = entry;
    }
    return entries;
}

}  // namespace qvf
