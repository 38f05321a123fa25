// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Scaling a 24-bit picture by area averaging, the way a halftone stretch looks: every destination pixel is
// the mean of the source area it covers, each source pixel weighted by how much of it lies inside. A 1:1
// scale copies the picture exactly and a whole-number enlargement repeats each pixel; other factors blend
// the pixels on the edges between them. The weight tables are kept from call to call, so scaling frame
// after frame to the same size allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvf::scale {

class AreaScaler {
public:
    // `src`: blue, green, red bytes per pixel, rows `srcStride` bytes apart. `dst`: 32-bit pixels
    // 0xFFRRGGBB (the layout of QImage::Format_RGB32), rows `dstStride` bytes apart. Sizes of 0 or less
    // write nothing.
    void Scale(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, uint32_t* dst, int dstWidth,
               int dstHeight, size_t dstStride);

private:
    // For each destination index: the first source index it covers, how many, and their weights (summing
    // to kOne) at `weights[offset...]`. Padded: the same weights as `Taps` per index, starting at source
    // index `PaddedFirst`, zeros where the index covers fewer (so every index takes a loop of one length).
    struct Axis {
        int Source = -1, Destination = -1;
        std::vector<int32_t> First, Count, Offset;
        std::vector<uint32_t> Weights;
        int Taps = 0;
        bool Packable = true;  // every weight at most kOne
        std::vector<int32_t> PaddedFirst;
        std::vector<uint32_t> PaddedWeights;
        void Build(int source, int destination);
    };
    template <int Taps, bool Packed>
    void ScaleRowsAcross(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, int dstWidth);
    Axis horizontal_, vertical_;
    std::vector<uint32_t> rows_;  // the horizontally scaled rows: srcHeight x dstWidth x 3, 8.8 fixed point
    std::vector<uint64_t> packed_;  // one source row, a pixel's three channels in one word
    std::vector<uint32_t> sums_;  // one destination row's vertical sums, dstWidth x 3
};

}  // namespace qvf::scale
