// SPDX-License-Identifier: GPL-2.0-or-later
#include "scale/area_scale.h"

#include <algorithm>

namespace qvf::scale {

namespace {
constexpr uint32_t kShift = 12;
constexpr uint32_t kOne = 1u << kShift;  // weights of one destination pixel sum to this
}  // namespace

void AreaScaler::Axis::Build(int source, int destination) {
    if (Source == source && Destination == destination) return;
    Source = source;
    Destination = destination;
    First.assign(size_t(destination), 0);
    Count.assign(size_t(destination), 0);
    Offset.assign(size_t(destination), 0);
    Weights.clear();
    // Destination pixel i covers [i*s, (i+1)*s) and source pixel j covers [j*d, (j+1)*d), both in units of
    // 1/d source pixels; the overlap divided by s is j's share of i.
    const int64_t s = source, d = destination;
    for (int64_t i = 0; i < d; ++i) {
        const int64_t begin = i * s, end = (i + 1) * s;
        const int64_t j0 = begin / d, j1 = std::min<int64_t>((end + d - 1) / d, s);
        First[size_t(i)] = int32_t(j0);
        Offset[size_t(i)] = int32_t(Weights.size());
        uint32_t sum = 0;
        for (int64_t j = j0; j < j1; ++j) {
            const int64_t overlap = std::min(end, (j + 1) * d) - std::max(begin, j * d);
            const uint32_t w = uint32_t((overlap * kOne + s / 2) / s);
            Weights.push_back(w);
            sum += w;
        }
        // Rounding may leave the sum a little off; the largest share takes the difference.
        const auto start = Weights.begin() + Offset[size_t(i)];
        uint32_t& largest = *std::max_element(start, Weights.end());
        largest = largest + kOne - sum;
        Count[size_t(i)] = int32_t(j1 - j0);
    }
    Taps = destination > 0 ? *std::max_element(Count.begin(), Count.end()) : 0;
    // With very many source pixels per destination pixel the rounding can leave the largest share "negative"
    // (it wraps, and the 32-bit sums still come out right); such weights cannot share a word between channels.
    Packable = std::all_of(Weights.begin(), Weights.end(), [](uint32_t w) { return w <= kOne; });
    PaddedFirst.assign(size_t(destination), 0);
    PaddedWeights.assign(size_t(destination) * size_t(Taps), 0);
    for (size_t i = 0; i < size_t(destination); ++i) {
        // Near the end the window starts earlier so that it stays inside the source (Taps <= source).
        const int32_t first = std::min(First[i], int32_t(source - Taps));
        PaddedFirst[i] = first;
        std::copy_n(Weights.begin() + Offset[i], Count[i], PaddedWeights.begin() + i * size_t(Taps) + (First[i] - first));
    }
}

// Every source row scaled across into rows_, with Taps source pixels per destination pixel (0: the axis's).
// Packed: the three channels of a pixel share one 64-bit word, 21 bits apart; a destination pixel's weights
// are at most kOne and sum to kOne, so each channel's sum stays below 255 x kOne < 2^20 and never carries
// into the next.
template <int Taps, bool Packed>
void AreaScaler::ScaleRowsAcross(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, int dstWidth) {
    static_assert(255 * kOne < (1u << 20));
    constexpr uint64_t kLane = (uint64_t(1) << 21) - 1;
    const int taps = Taps > 0 ? Taps : horizontal_.Taps;
    const int32_t* first = horizontal_.PaddedFirst.data();
    packed_.resize(size_t(srcWidth));
    uint64_t* packed = packed_.data();
    for (int y = 0; y < srcHeight; ++y) {
        const uint8_t* in = src + size_t(y) * srcStride;
        uint32_t* out = rows_.data() + size_t(y) * dstWidth * 3;
        const uint32_t* w = horizontal_.PaddedWeights.data();
        uint32_t b = 0, g = 0, r = 0;
        if constexpr (Packed) {
            for (int x = 0; x < srcWidth; ++x) {
                packed[x] = in[3 * x] | uint64_t(in[3 * x + 1]) << 21 | uint64_t(in[3 * x + 2]) << 42;
            }
        }
        for (int x = 0; x < dstWidth; ++x, w += taps, out += 3) {
            if constexpr (Packed) {
                const uint64_t* p = packed + first[x];
                uint64_t sum = 0;
                for (int k = 0; k < taps; ++k) sum += p[k] * w[k];
                b = uint32_t(sum & kLane), g = uint32_t(sum >> 21 & kLane), r = uint32_t(sum >> 42);
            } else {
                const uint8_t* p = in + size_t(first[x]) * 3;
                b = g = r = 0;
                for (int k = 0; k < taps; ++k, p += 3) {
                    b += p[0] * w[k];
                    g += p[1] * w[k];
                    r += p[2] * w[k];
                }
            }
            // Keep 8 fraction bits: exact for whole pixels, and the vertical sums stay within 32 bits.
            out[0] = b >> (kShift - 8);
            out[1] = g >> (kShift - 8);
            out[2] = r >> (kShift - 8);
        }
    }
}

void AreaScaler::Scale(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, uint32_t* dst,
                       int dstWidth, int dstHeight, size_t dstStride) {
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        // 1:1, the usual case: every weight would be whole; convert the pixels directly.
        for (int y = 0; y < srcHeight; ++y) {
            const uint8_t* in = src + size_t(y) * srcStride;
            uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(y) * dstStride);
            for (int x = 0; x < srcWidth; ++x, in += 3) out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        }
        return;
    }
    horizontal_.Build(srcWidth, dstWidth);
    vertical_.Build(srcHeight, dstHeight);
    rows_.resize(size_t(srcHeight) * dstWidth * 3);

    // Across: a loop of fixed length per destination pixel for the usual factors (up to 3:1 gives 4 taps).
    if (!horizontal_.Packable) {
        ScaleRowsAcross<0, false>(src, srcWidth, srcHeight, srcStride, dstWidth);
    } else {
        switch (horizontal_.Taps) {
            case 1: ScaleRowsAcross<1, true>(src, srcWidth, srcHeight, srcStride, dstWidth); break;
            case 2: ScaleRowsAcross<2, true>(src, srcWidth, srcHeight, srcStride, dstWidth); break;
            case 3: ScaleRowsAcross<3, true>(src, srcWidth, srcHeight, srcStride, dstWidth); break;
            case 4: ScaleRowsAcross<4, true>(src, srcWidth, srcHeight, srcStride, dstWidth); break;
            default: ScaleRowsAcross<0, true>(src, srcWidth, srcHeight, srcStride, dstWidth); break;
        }
    }

    // Down: whole rows at a time, weighted and summed (the same sums as pixel by pixel).
    constexpr uint32_t kHalf = 1u << (kShift + 8 - 1);
    const size_t values = size_t(dstWidth) * 3;
    sums_.resize(values);
    uint32_t* sums = sums_.data();
    for (int y = 0; y < dstHeight; ++y) {
        const int first = vertical_.First[size_t(y)], count = vertical_.Count[size_t(y)];
        const uint32_t* w = vertical_.Weights.data() + vertical_.Offset[size_t(y)];
        const uint32_t* row = rows_.data() + size_t(first) * values;
        for (size_t i = 0; i < values; ++i) sums[i] = row[i] * w[0];
        for (int k = 1; k < count; ++k) {
            row += values;
            for (size_t i = 0; i < values; ++i) sums[i] += row[i] * w[k];
        }
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(y) * dstStride);
        for (int x = 0; x < dstWidth; ++x) {
            const uint32_t bb = std::min<uint32_t>((sums[3 * x] + kHalf) >> (kShift + 8), 255);
            const uint32_t gg = std::min<uint32_t>((sums[3 * x + 1] + kHalf) >> (kShift + 8), 255);
            const uint32_t rr = std::min<uint32_t>((sums[3 * x + 2] + kHalf) >> (kShift + 8), 255);
            out[x] = 0xFF000000u | rr << 16 | gg << 8 | bb;
        }
    }
}

}  // namespace qvf::scale
