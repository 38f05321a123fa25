// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A deflate compressor made for PNG image data of 24-bit pictures: rows of a filter byte followed by pixels of
// three bytes. It looks for repeats only at pixel starts, among the previous pixel, the pixel above and the
// last place with the same two pixels, and codes the whole picture as one block with Huffman codes built for
// it. That is several times less work than a general compressor at its fastest setting, and movie frames
// composed from a palette come out about as small. The output is an ordinary zlib stream that any inflater
// reads; data that does not shrink is stored as it is.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvf {

class PixelDeflater {
public:
    // The most bytes Compress writes for `rows` rows of `rowBytes` bytes (1 + 3 x width each).
    static size_t Bound(size_t rowBytes, size_t rows);

    // Compresses `rows` rows of `rowBytes` bytes at `data` into a zlib stream at `out` (at least Bound bytes).
    // Returns its size. The first byte of each row is carried like any other (it is the row's filter).
    size_t Compress(const uint8_t* data, size_t rowBytes, size_t rows, uint8_t* out, size_t capacity);

    // Huffman code lengths for `count` symbols (at most 286) of these frequencies, none longer than `maxBits`; unused symbols
    // get 0. At least two symbols get a length, so that every code is complete.
    static void CodeLengths(const uint32_t* frequency, int count, int maxBits, uint8_t* lengths);

private:
    std::vector<uint32_t> lastSeen_;  // hash of two pixels -> 1 + where they were last seen
    std::vector<uint32_t> items_;     // the picture as literals and matches, before Huffman coding
};

}  // namespace qvf
