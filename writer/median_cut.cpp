/*
 * Reduces a list of distinct RGB555 colours with pixel counts to at most maxColours palette
 * entries by median cut. Boxes are index ranges into MedianCut's own copy of the list, sorted
 * range by range; Measure records each box's widest channel, the loop splits the widest splittable
 * box at its pixel-count median, and each final box becomes one entry, the count-weighted mean of
 * its colours.
 */
#include "writer/median_cut.h"

#include <algorithm>
#include <array>

namespace qvf {

namespace {

// Channel 0 is bits 0-4, 1 is bits 5-9, 2 is bits 10-14, each 0..31.
int Channel(uint16_t colour, int c) { return (colour >> (5 * c)) & 31; }

struct Box {
    size_t Begin, End;  // range in the colour list
    int WidestChannel = 0;
    int Range = 0;
};

// Range starts at -1 so a channel is always chosen; with strict >, ties go to the lowest channel.
void Measure(const std::vector<ColourCount>& colours, Box& box) {
    std::array<int, 3> lo{31, 31, 31}, hi{0, 0, 0};
    for (size_t i = box.Begin; i < box.End; ++i) {
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], Channel(colours[i].Colour, c));
            hi[c] = std::max(hi[c], Channel(colours[i].Colour, c));
        }
    }
    box.Range = -1;
    for (int c = 0; c < 3; ++c) {
        if (hi[c] - lo[c] > box.Range) {
            box.Range = hi[c] - lo[c];
            box.WidestChannel = c;
        }
    }
}

}  // namespace

ReducedPalette MedianCut(std::vector<ColourCount> colours, uint32_t maxColours) {
    ReducedPalette result;
    // Colours not in the input map to slot 0.
    result.IndexOf.assign(32768, 0);
    if (colours.empty() || maxColours == 0) return result;

    std::vector<Box> boxes{{0, colours.size()}};
    Measure(colours, boxes[0]);
    while (boxes.size() < maxColours) {
        // Split the box with the widest range that still holds more than one colour.
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            // One-colour boxes rank as -1, below any box that can still be split.
            return (a.End - a.Begin > 1 ? a.Range : -1) < (b.End - b.Begin > 1 ? b.Range : -1);
        });
        // Every box holds one colour, so fewer distinct colours than maxColours give one entry
        // each.
        if (widest->End - widest->Begin < 2) break;
        Box box = *widest;
        const int c = box.WidestChannel;
        std::sort(colours.begin() + long(box.Begin), colours.begin() + long(box.End),
                  [c](const ColourCount& a, const ColourCount& b) { return Channel(a.Colour, c) < Channel(b.Colour, c); });
        // The median by pixel count, kept inside the box so both halves hold a colour.
        uint64_t total = 0;
        for (size_t i = box.Begin; i < box.End; ++i) total += colours[i].Count;
        uint64_t running = 0;
        size_t split = box.Begin + 1;
        // i stops at End-2, so the second half keeps a colour: counts 1, 1, 8 split after the
        // second, counts 8, 1, 1 after the first.
        for (size_t i = box.Begin; i < box.End - 1; ++i) {
            running += colours[i].Count;
            split = i + 1;
            if (running * 2 >= total) break;
        }
        Box first{box.Begin, split}, second{split, box.End};
        Measure(colours, first);
        Measure(colours, second);
        *widest = first;
        // widest is written through before push_back, which may reallocate boxes and leave it
        // dangling.
        boxes.push_back(second);
    }

    for (const Box& box : boxes) {
        std::array<uint64_t, 3> sum{};
        uint64_t weight = 0;
        for (size_t i = box.Begin; i < box.End; ++i) {
            for (int c = 0; c < 3; ++c) sum[c] += uint64_t(Channel(colours[i].Colour, c)) * colours[i].Count;
            weight += colours[i].Count;
        }
        uint16_t mean = 0;
        // Rounded mean: values 3 (count 1) and 4 (count 2) give (11 + 1) / 3 = 4; the max guards a
        // box whose counts are all zero.
        for (int c = 0; c < 3; ++c) mean |= uint16_t(((sum[c] + weight / 2) / std::max<uint64_t>(weight, 1)) << (5 * c));
        const auto slot = uint8_t(result.Colours.size());
        result.Colours.push_back(mean);
        for (size_t i = box.Begin; i < box.End; ++i) result.IndexOf[colours[i].Colour] = slot;
    }
    return result;
}

}  // namespace qvf
