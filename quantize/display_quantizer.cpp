// SPDX-License-Identifier: GPL-2.0-or-later
#include "quantize/display_quantizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace qvf {

namespace {

constexpr uint32_t kEntries = kHighestFrameIndex + 1;  // palette entries 1 to 254
constexpr uint32_t kCells = 32 * 32 * 32;
// A source channel that moved no more than this since the shown pixel was coded from it stands still.
constexpr int kStillChange = 3;
// How still pixels are kept (tuned on footage: a handheld near-white wall, skin and dark gradients under
// grain, a street camera under sensor noise; see bench/encode_quality_bench.sh).
// The pre-pass keeps a still pixel while its shown colour is within this many just-noticeable differences
// (squared) of the best the display can do for it, its source rounded to the nearest levels. Bytes then go
// to the pixels a change improves most, not to those merely far from their source: a pixel between two
// levels is no better for a change, one a whole step off its level is.
constexpr int kStillPrePassJnds = 2;
// After the palette is made, a still pixel changes only for an entry this many quarters closer (squared),
// the slack that keeps a still background from flipping between two entries under noise. Where little
// moves (a still camera) a kept pixel is looked at for long, and the few that change cost few bytes;
// where much moves (a handheld camera, noise above the stillness bound) it holds against the noise.
constexpr int kFewMoveGain4 = 4;
constexpr int kMuchMovesGain4 = 6;
// From this share of moving pixels (in percent) much of the picture moves.
constexpr int kMuchMovesPercent = 30;
// At tolerance 0 a kept pixel may differ from its source by this much in a channel (less than a level)
// before a closer entry replaces it.
constexpr int kDrift = 6;
constexpr int kFreshPasses = 3;
constexpr int kWarmPasses = 2;
// The previous palette is kept unless a fresh one fits the picture by more than this share better.
constexpr double kWarmPreference = 1.05;
// Without a fresh cut, the previous palette is kept while its error a pixel stays within this factor of
// the last fresh cut's.
constexpr double kWarmHolds = 1.05;

uint32_t CellOf(int red, int green, int blue) {
    return uint32_t(NearestDisplayLevel(red) >> 3) << 10 | uint32_t(NearestDisplayLevel(green) >> 3) << 5 |
           uint32_t(NearestDisplayLevel(blue) >> 3);
}

int Distance2(int r0, int g0, int b0, int r1, int g1, int b1) {
    return (r0 - r1) * (r0 - r1) + (g0 - g1) * (g0 - g1) + (b0 - b1) * (b0 - b1);
}

// The nearest of a set of colours, searched outwards from the query's green in the colours sorted by
// green: a colour whose green alone lies further than the best so far cannot be nearer.
class NearestColour {
public:
    template <typename Palette>
    void Build(const Palette& palette) {
        sorted_.clear();
        for (size_t i = 0; i < palette.size(); ++i) {
            sorted_.push_back({palette[i][1], palette[i][0], palette[i][2], uint8_t(i)});
        }
        std::sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) {
            return a.Green != b.Green ? a.Green < b.Green : a.Index < b.Index;
        });
    }

    // `guess`, an entry likely to be near (the last one found for the colour), bounds the search early.
    template <typename Palette>
    uint8_t Find(int red, int green, int blue, const Palette& palette, uint8_t guess) const {
        const auto start = std::lower_bound(sorted_.begin(), sorted_.end(), green,
                                            [](const Entry& e, int g) { return e.Green < g; });
        const auto& g = palette[guess];
        int best = Distance2(g[0], g[1], g[2], red, green, blue);
        uint8_t index = guess;
        auto consider = [&](const Entry& e) {
            const int d = Distance2(e.Red, e.Green, e.Blue, red, green, blue);
            if (d < best || (d == best && e.Index < index)) best = d, index = e.Index;
        };
        for (auto it = start; it != sorted_.end() && (it->Green - green) * (it->Green - green) <= best; ++it) consider(*it);
        for (auto it = start; it != sorted_.begin();) {
            --it;
            if ((green - it->Green) * (green - it->Green) > best) break;
            consider(*it);
        }
        return index;
    }

private:
    struct Entry {
        int32_t Green, Red, Blue;
        uint8_t Index;
    };
    std::vector<Entry> sorted_;
};

thread_local NearestColour nearest;

uint16_t Rgb555(const std::array<int32_t, 3>& c) {
    return uint16_t(0x8000 | (c[2] >> 3) << 10 | (c[1] >> 3) << 5 | (c[0] >> 3));
}

}  // namespace

void ApplyBrightnessKeepingHue(Picture& picture, int32_t bright) {
    if (bright == 100) return;
    const int64_t factor = int64_t(std::max(bright, 0)) * 256 / 100;
    uint8_t* p = picture.Pixels.data();
    const size_t pixels = size_t(picture.Width) * picture.Height;
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        int64_t c[3] = {(p[0] * factor) >> 8, (p[1] * factor) >> 8, (p[2] * factor) >> 8};
        const int64_t top = std::max({c[0], c[1], c[2]});
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(top > 255 ? c[k] * 255 / top : c[k]);
    }
}

namespace {

bool IsSmooth(const Picture& picture, uint32_t x, uint32_t y) {
    constexpr int kSmooth = 7;  // within one display level
    const uint8_t* p = picture.Row(y) + 3 * x;
    auto near = [p](const uint8_t* q) {
        return std::abs(p[0] - q[0]) <= kSmooth && std::abs(p[1] - q[1]) <= kSmooth && std::abs(p[2] - q[2]) <= kSmooth;
    };
    return (x == 0 || near(p - 3)) && (x + 1 == picture.Width || near(p + 3)) &&
           (y == 0 || near(picture.Row(y - 1) + 3 * x)) && (y + 1 == picture.Height || near(picture.Row(y + 1) + 3 * x));
}

}  // namespace

void DitherSmoothAreas(const Picture& source, Picture& dithered) {
    static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    dithered = source;
    for (uint32_t y = 0; y < source.Height; ++y) {
        uint8_t* out = dithered.Row(y);
        for (uint32_t x = 0; x < source.Width; ++x, out += 3) {
            if (!IsSmooth(source, x, y)) continue;
            const int offset = (2 * kBayer[y & 3][x & 3] - 15) / 4;
            for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::clamp(out[k] + offset, 0, 255));
        }
    }
}

DisplayQuantizer::DisplayQuantizer(double tolerance, DitherKind dither, int entries)
    : dither_(dither), entries_(uint32_t(std::clamp(entries, kMinPaletteEntries, kMaxPaletteEntries))),
      cells_(kCells), entryOfCell_(kCells, 0) {
    const double t = std::clamp(tolerance, 0.0, 31.0);
    // About 1.6 per channel at 0, a fifth of a level: below what a viewer sees, above the rounding of
    // the source's own conversion.
    jnd2_ = decltype(jnd2_)(std::lround(8 * (1 + t) * (1 + t)));
    // Both errors of a moving pixel's test are squared distances from colours on the display's levels, so
    // their difference is a multiple of 16: a smaller margin could never change a decision.
    moveMargin2_ = jnd2_ / 16 * 16;
    drift_ = int(std::lround(std::min(255.0, kDrift * (1 + t))));
}

bool DisplayQuantizer::WithinDrift(const uint8_t* shown, const uint8_t* wanted) const {
    return std::abs(shown[0] - wanted[0]) <= drift_ && std::abs(shown[1] - wanted[1]) <= drift_ &&
           std::abs(shown[2] - wanted[2]) <= drift_;
}

bool DisplayQuantizer::StoodStill(const Picture& wanted, size_t pixel) const {
    const uint8_t* now = wanted.Pixels.data() + 3 * pixel;
    const uint8_t* before = sourceOfShown_.Pixels.data() + 3 * pixel;
    return std::abs(now[0] - before[0]) <= kStillChange && std::abs(now[1] - before[1]) <= kStillChange &&
           std::abs(now[2] - before[2]) <= kStillChange;
}

bool DisplayQuantizer::Keeps(const uint8_t* s, const uint8_t* w, const std::array<int32_t, 3>& entry, bool still) const {
    const uint8_t fresh[3] = {uint8_t(entry[2]), uint8_t(entry[1]), uint8_t(entry[0])};
    const int keepError = Distance2(s[0], s[1], s[2], w[0], w[1], w[2]);
    const int freshError = Distance2(fresh[0], fresh[1], fresh[2], w[0], w[1], w[2]);
    if (keepError <= freshError) return true;
    // Where the source stood still: unless the new entry is clearly closer.
    if (still) return 4 * keepError <= stillGain4_ * freshError + 4 * jnd2_;
    // Elsewhere: when the new entry would not bring it closer by more than the margin, unless the shown
    // colour has drifted past the bound that the new entry keeps.
    return (WithinDrift(s, w) || !WithinDrift(fresh, w)) && keepError <= freshError + moveMargin2_;
}

bool DisplayQuantizer::StillKeeps(const uint8_t* s, const uint8_t* w) const {
    const int best =
        Distance2(NearestDisplayLevel(w[0]), NearestDisplayLevel(w[1]), NearestDisplayLevel(w[2]), w[0], w[1], w[2]);
    return Distance2(s[0], s[1], s[2], w[0], w[1], w[2]) - best <= kStillPrePassJnds * jnd2_;
}

void DisplayQuantizer::MarkStillPixels(const Picture& wanted) {
    const size_t pixels = size_t(wanted.Width) * wanted.Height;
    still_.assign(pixels, 0);
    size_t moving = 0;
    if (!first_) {
        for (size_t i = 0; i < pixels; ++i) {
            still_[i] = StoodStill(wanted, i);
            moving += !still_[i];
        }
    }
    stillGain4_ = moving * 100 < pixels * size_t(kMuchMovesPercent) ? kFewMoveGain4 : kMuchMovesGain4;
}

void DisplayQuantizer::CountColours(const Picture& wanted, const Picture& shown) {
    for (uint32_t c : used_) cells_[c] = Cell{};
    used_.clear();
    const size_t pixels = size_t(wanted.Width) * wanted.Height;
    decided_.assign(pixels, 0);
    const uint8_t* w = wanted.Pixels.data();
    const uint8_t* s = shown.Pixels.data();
    for (size_t i = 0; i < pixels; ++i, w += 3, s += 3) {
        if (!first_) {
            // Kept before any palette is made: the shown colour within the drift bound and within the
            // just-noticeable difference; where the source stood still, within the slack of the best.
            const bool near = still_[i] ? StillKeeps(s, w) : Distance2(s[0], s[1], s[2], w[0], w[1], w[2]) <= jnd2_;
            if (near && WithinDrift(s, w)) {
                decided_[i] = 1;
                continue;
            }
        }
        const uint32_t c = CellOf(w[2], w[1], w[0]);
        Cell& cell = cells_[c];
        if (cell.Count == 0) used_.push_back(c);
        ++cell.Count;
        cell.Sum[0] += w[2], cell.Sum[1] += w[1], cell.Sum[2] += w[0];
    }
    // The order cells were first met in depends on the picture only; sorted, the palette does not even
    // depend on that.
    std::sort(used_.begin(), used_.end());
}

void DisplayQuantizer::MakeItems() {
    items_.clear();
    for (uint32_t c : used_) {
        const Cell& cell = cells_[c];
        Item item{};
        for (int k = 0; k < 3; ++k) item.Colour[k] = int32_t((cell.Sum[k] + cell.Count / 2) / cell.Count);
        item.Count = cell.Count;
        item.Cell = c;
        items_.push_back(item);
    }
}

namespace {

// Count-weighted sums of a run of histogram items: how many pixels, and per channel the sum and the sum of
// squares. Every sum is a whole number well below 2^53, so exact in any order.
struct Moments {
    double N = 0, Sum[3] = {}, Squares[3] = {};

    double Spread(int k) const { return Squares[k] - Sum[k] * Sum[k] / N; }
    // The squared error about the mean.
    double Error() const {
        return Squares[0] + Squares[1] + Squares[2] - (Sum[0] * Sum[0] + Sum[1] * Sum[1] + Sum[2] * Sum[2]) / N;
    }
    std::array<int32_t, 3> Mean() const {
        return {int32_t(Sum[0] / N + 0.5), int32_t(Sum[1] / N + 0.5), int32_t(Sum[2] / N + 0.5)};
    }
};

template <typename Iterator>
Moments MomentsOf(Iterator first, Iterator last) {
    Moments m;
    for (; first != last; ++first) {
        m.N += first->Count;
        for (int k = 0; k < 3; ++k) {
            m.Sum[k] += double(first->Count) * first->Colour[k];
            m.Squares[k] += double(first->Count) * first->Colour[k] * first->Colour[k];
        }
    }
    return m;
}

}  // namespace

void DisplayQuantizer::SplitBoxes(Palette& palette) {
    struct Box {
        size_t Begin, End;
        double Error;  // weighted squared error about the box's mean
    };
    auto boxOf = [&](size_t begin, size_t end) {
        return Box{begin, end, MomentsOf(items_.begin() + long(begin), items_.begin() + long(end)).Error()};
    };
    std::vector<Box> boxes{boxOf(0, items_.size())};
    while (boxes.size() < entries_) {
        const auto worst = std::max_element(boxes.begin(), boxes.end(),
                                            [](const Box& a, const Box& b) { return a.Error < b.Error; });
        const Box box = *worst;
        if (box.End - box.Begin < 2 || box.Error <= 0) break;
        const size_t cut = CutBox(box.Begin, box.End);
        *worst = boxOf(box.Begin, cut);
        boxes.push_back(boxOf(cut, box.End));
    }
    palette.clear();
    for (const Box& box : boxes) {
        palette.push_back(MomentsOf(items_.begin() + long(box.Begin), items_.begin() + long(box.End)).Mean());
    }
}

size_t DisplayQuantizer::CutBox(size_t begin, size_t end) {
    // The channel of the largest spread, then the cut along it that leaves the least squared error.
    const auto first = items_.begin() + long(begin), last = items_.begin() + long(end);
    const Moments m = MomentsOf(first, last);
    int channel = 0;
    for (int k = 1; k < 3; ++k) {
        if (m.Spread(k) > m.Spread(channel)) channel = k;
    }
    std::sort(first, last, [channel](const Item& a, const Item& b) {
        return a.Colour[channel] != b.Colour[channel] ? a.Colour[channel] < b.Colour[channel] : a.Cell < b.Cell;
    });
    const double n = m.N, sum = m.Sum[channel], squares = m.Squares[channel];
    double leftN = 0, leftSum = 0, leftSquares = 0, best = -1;
    size_t cut = begin + 1;
    for (size_t i = begin; i + 1 < end; ++i) {
        const Item& it = items_[i];
        leftN += it.Count;
        leftSum += double(it.Count) * it.Colour[channel];
        leftSquares += double(it.Count) * it.Colour[channel] * it.Colour[channel];
        if (it.Colour[channel] == items_[i + 1].Colour[channel]) continue;
        const double rightN = n - leftN, rightSum = sum - leftSum;
        const double error =
            leftSquares - leftSum * leftSum / leftN + (squares - leftSquares) - rightSum * rightSum / rightN;
        if (best < 0 || error < best) best = error, cut = i + 1;
    }
    // Every item has the same value in the widest channel: cut by count.
    return best < 0 ? begin + (end - begin) / 2 : cut;
}

void DisplayQuantizer::Assign(const Palette& palette, std::vector<uint8_t>& entryOfItem) {
    nearest.Build(palette);
    entryOfItem.resize(items_.size(), 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        entryOfItem[i] = nearest.Find(it.Colour[0], it.Colour[1], it.Colour[2], palette, std::min<size_t>(entryOfItem[i], palette.size() - 1));
    }
}

uint64_t DisplayQuantizer::Refine(Palette& palette, int passes) {
    std::vector<std::array<double, 4>> sums(palette.size());
    for (int pass = 0; pass < passes; ++pass) {
        Assign(palette, entryOfItem_);
        std::fill(sums.begin(), sums.end(), std::array<double, 4>{});
        for (size_t i = 0; i < items_.size(); ++i) {
            std::array<double, 4>& s = sums[entryOfItem_[i]];
            for (int k = 0; k < 3; ++k) s[k] += double(items_[i].Count) * items_[i].Colour[k];
            s[3] += items_[i].Count;
        }
        for (size_t e = 0; e < palette.size(); ++e) {
            if (sums[e][3] == 0) continue;
            for (int k = 0; k < 3; ++k) palette[e][k] = int32_t(sums[e][k] / sums[e][3] + 0.5);
        }
    }
    for (auto& colour : palette) {
        for (int32_t& c : colour) c = NearestDisplayLevel(std::clamp(c, 0, 255));
    }
    Assign(palette, entryOfItem_);
    uint64_t error = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        const auto& c = palette[entryOfItem_[i]];
        error += uint64_t(it.Count) * uint64_t(Distance2(c[0], c[1], c[2], it.Colour[0], it.Colour[1], it.Colour[2]));
    }
    return error;
}

uint32_t DisplayQuantizer::Encode(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame) {
    if (shown.Width != wanted.Width || shown.Height != wanted.Height) {
        throw std::invalid_argument("DisplayQuantizer: the shown picture is not the size of the wanted one");
    }
    if (dither_ == DitherKind::None) return EncodeWanted(wanted, shown, frame);
    // The pattern is fixed in place, so a still source stays still: the keep rule sees no change.
    DitherSmoothAreas(wanted, dithered_);
    return EncodeWanted(dithered_, shown, frame);
}

uint32_t DisplayQuantizer::EncodeWanted(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame) {
    if (sourceOfShown_.Width != wanted.Width || sourceOfShown_.Height != wanted.Height) first_ = true;
    if (first_) sourceOfShown_ = Picture(wanted.Width, wanted.Height);
    MarkStillPixels(wanted);
    CountColours(wanted, shown);
    MakeItems();
    ChoosePalette();
    Palette& palette = fresh_;
    if (items_.empty()) palette = previousPalette_;

    frame.Palette.fill(0);
    for (uint32_t e = 0; e < kEntries; ++e) frame.Palette[e + 1] = e < palette.size() ? Rgb555(palette[e]) : 0x8000;
    const uint32_t changed = CodePixels(wanted, shown, frame, palette);
    if (!items_.empty()) previousPalette_ = palette;
    first_ = false;
    return changed;
}

void DisplayQuantizer::ChoosePalette() {
    // The colours themselves when they fit, else the better of a fresh cut and the previous palette, both
    // refined.
    Palette& palette = fresh_;
    if (items_.size() <= entries_) {
        palette.clear();
        for (size_t i = 0; i < items_.size(); ++i) {
            const uint32_t c = items_[i].Cell;
            palette.push_back({int32_t(c >> 10) << 3, int32_t((c >> 5) & 31) << 3, int32_t(c & 31) << 3});
            entryOfCell_[c] = uint8_t(i);
        }
        return;
    }
    uint64_t pixels = 0;
    for (const Item& it : items_) pixels += it.Count;
    bool useWarm = false;
    uint64_t warmError = 0;
    if (!previousPalette_.empty()) {
        warm_ = previousPalette_;
        std::fill(entryOfItem_.begin(), entryOfItem_.end(), 0);
        warmError = Refine(warm_, kWarmPasses);
        // The previous palette holds while it fits about as well as the last fresh cut did.
        useWarm = double(warmError) <= freshErrorPerPixel_ * double(pixels) * kWarmHolds;
    }
    if (!useWarm) {
        SplitBoxes(fresh_);
        std::fill(entryOfItem_.begin(), entryOfItem_.end(), 0);
        const uint64_t freshError = Refine(fresh_, kFreshPasses);
        freshErrorPerPixel_ = double(freshError) / double(pixels);
        useWarm = !previousPalette_.empty() && double(warmError) <= double(freshError) * kWarmPreference;
        if (useWarm) Assign(warm_, entryOfItem_);  // the cut reordered the items
    }
    if (useWarm) fresh_.swap(warm_);
    for (size_t i = 0; i < items_.size(); ++i) entryOfCell_[items_[i].Cell] = entryOfItem_[i];
}

uint32_t DisplayQuantizer::CodePixels(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame,
                                      const Palette& palette) {
    const size_t pixels = size_t(wanted.Width) * wanted.Height;
    frame.Plane.resize(pixels);
    // With no more cells than entries every cell's level is an entry, the nearest one to any colour of the cell.
    const bool cellIsNearest = items_.size() <= entries_;
    if (!cellIsNearest) nearest.Build(palette);
    const uint8_t* w = wanted.Pixels.data();
    uint8_t* s = shown.Pixels.data();
    uint32_t changed = 0;
    for (size_t i = 0; i < pixels; ++i, w += 3, s += 3) {
        if (decided_[i]) {
            frame.Plane[i] = 0;
            continue;
        }
        const uint8_t guess = entryOfCell_[CellOf(w[2], w[1], w[0])];
        const uint8_t e = cellIsNearest ? guess : nearest.Find(w[2], w[1], w[0], palette, guess);
        const auto& c = palette[e];
        if (!first_ && Keeps(s, w, c, still_[i])) {
            frame.Plane[i] = 0;
            continue;
        }
        frame.Plane[i] = uint8_t(e + 1);
        std::copy(w, w + 3, sourceOfShown_.Pixels.data() + 3 * i);
        s[0] = uint8_t(c[2]), s[1] = uint8_t(c[1]), s[2] = uint8_t(c[0]);
        ++changed;
    }
    return changed;
}

}  // namespace qvf
