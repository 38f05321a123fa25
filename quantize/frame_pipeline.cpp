// SPDX-License-Identifier: GPL-2.0-or-later
#include "quantize/frame_pipeline.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "codecs/lz77.h"
#include "quantize/median_cut.h"

namespace qvf {

namespace {

// Indexed by (x AND 3) * 4 + (y AND 3).
constexpr std::array<uint8_t, 16> kDitherMatrix = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};

// The histogram is 2 MiB; each thread keeps one and clears only the cells a picture used.
ColourHistogram& WorkHistogram() {
    thread_local ColourHistogram histogram;
    // Clearing on every fetch means each caller starts from an empty histogram, and a caller must
    // finish with it (including EntryOf lookups) before fetching it again on the same thread,
    // since that clears it.
    histogram.Clear();
    return histogram;
}

}  // namespace

void DitherFrame(Picture& picture) {
    for (uint32_t y = 0; y < picture.Height; ++y) {
        // The values of the row's four columns, repeated for the three bytes of each pixel.
        uint8_t pattern[12];
        // Byte i of a group of four pixels belongs to column i / 3, so all three channels of a
        // pixel get the same value: byte 7, for example, reads column 2 at kDitherMatrix[2 * 4 +
        // (y & 3)].
        for (int i = 0; i < 12; ++i) pattern[i] = kDitherMatrix[(i / 3) * 4 + (y & 3)];
        uint8_t* row = picture.Row(y);
        const size_t bytes = size_t(picture.Width) * 3;
        size_t i = 0;
        for (; i + 12 <= bytes; i += 12) {
            // The cap at 255 comes before the mask, so a byte pushed past 255 ends at 248 and
            // never wraps to a low value.
            for (int k = 0; k < 12; ++k) row[i + k] = uint8_t(std::min(255, row[i + k] + pattern[k]) & 0xF8);
        }
        // Leftover pixels when the width is not a multiple of 4: i is a multiple of 12 here, so k
        // from 0 picks the same columns as the loop above.
        for (int k = 0; i < bytes; ++i, ++k) row[i] = uint8_t(std::min(255, row[i] + pattern[k]) & 0xF8);
    }
}

IndexedPicture MedianCutQuantize(const Picture& picture, int levels) {
    ColourHistogram& histogram = WorkHistogram();
    const size_t pixels = size_t(picture.Width) * picture.Height;
    const uint8_t* bgr = picture.Pixels.data();
    // Picture bytes are blue, green, red, while the histogram takes red, green, blue, hence the
    // offsets 2, 1, 0.
    for (size_t i = 0; i < pixels; ++i) histogram.Add(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]);
    // With the default cap of 256, up to 2^levels entries come back; table slots past them stay
    // black from the constructor.
    const std::vector<Rgb> entries = MedianCut(histogram, levels);

    IndexedPicture result(picture.Width, picture.Height);
    std::copy(entries.begin(), entries.end(), result.ColourTable.begin());
    // Every pixel's colour was counted just above, so EntryOf is valid for each one.
    for (size_t i = 0; i < pixels; ++i) result.Indices[i] = histogram.EntryOf(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i]);
    return result;
}

IndexedPicture QuantizeFrame(Picture& picture) {
    DitherFrame(picture);
    IndexedPicture result = MedianCutQuantize(picture, kMedianCutLevels);
    // Pixels on entries 254 and 255 take entry 253's colour instead.
    for (uint8_t& index : result.Indices) index = std::min(index, kHighestFrameIndex);
    return result;
}

void MergeDuplicateColours(IndexedPicture& picture) {
    // Only the first n table entries are compared; indices at or past n are never merged.
    const uint32_t n = std::min<uint32_t>(picture.ColourCount, 256);
    std::array<bool, 256> used{};
    // Entries no pixel uses are skipped, so they are never merged.
    for (uint8_t index : picture.Indices) used[index] = true;

    std::array<Rgb, 256>& table = picture.ColourTable;
    // Compared at 5 bits: 200 and 207 both become 25 and count as equal.
    for (uint32_t i = 0; i < n; ++i) table[i] = {uint8_t(table[i].Red >> 3), uint8_t(table[i].Green >> 3), uint8_t(table[i].Blue >> 3)};

    // What each original index has become; a replacement of k by j moves every index now at k to j.
    std::array<uint8_t, 256> becomes;
    for (uint32_t i = 0; i < 256; ++i) becomes[i] = uint8_t(i);
    bool changed = false;
    for (uint32_t j = 0; j + 1 < n; ++j) {
        if (!used[j]) continue;
        for (uint32_t k = j + 1; k < n; ++k) {
            if (!used[k] || !(table[k] == table[j])) continue;
            // Every slot now holding k is moved to j, so an original index that maps to k follows
            // it to j.
            for (uint8_t& b : becomes) b = b == k ? uint8_t(j) : b;
            table[k] = Rgb{};
            changed = true;
        }
    }
    if (changed) {
        // The pixels are remapped once, after all merges.
        for (uint8_t& index : picture.Indices) index = becomes[index];
    }
    // Shifting back leaves every entry with its low three bits cleared, merged or not.
    for (uint32_t i = 0; i < n; ++i) table[i] = {uint8_t(table[i].Red << 3), uint8_t(table[i].Green << 3), uint8_t(table[i].Blue << 3)};
}

FramePaletteAndPlane BuildPaletteAndPlane(const IndexedPicture& picture) {
    FramePaletteAndPlane result;
    for (uint32_t i = 0; i < 254; ++i) {
        const Rgb& c = picture.ColourTable[i];
        // Slots 0 and 255 stay 0; bit 15 is set on each entry, with blue in the high five bits and
        // red in the low five.
        result.Palette[i + 1] = uint16_t(0x8000 | (c.Blue >> 3) << 10 | (c.Green >> 3) << 5 | (c.Red >> 3));
    }
    result.Plane.resize(picture.Indices.size());
    std::transform(picture.Indices.begin(), picture.Indices.end(), result.Plane.begin(),
                   [](uint8_t index) { return uint8_t(index + 1); });
    return result;
}

uint32_t CompressIndexPlane(const std::vector<uint8_t>& plane) {
    // Oversized planes are rejected before any buffer is made.
    if (plane.size() > kLzMaxUncompressed) throw std::length_error("CompressIndexPlane: plane too large");
    std::vector<uint8_t> block(Lz77MaxEncodedSize(plane.size()));
    const uint32_t size = Lz77Encode(plane.data(), uint32_t(plane.size()), block.data(), block.size());
    // Rounded up to a whole 4 bytes (for example 1001 becomes 1004); an empty plane counts as 4
    // bytes.
    return plane.empty() ? 4 : (size + 3) & ~3u;
}

uint32_t EstimateFrameSize(Picture& picture) {
    IndexedPicture quantised = QuantizeFrame(picture);
    MergeDuplicateColours(quantised);
    const FramePaletteAndPlane frame = BuildPaletteAndPlane(quantised);
    // The estimate is the rounded block plus the 516 bytes ahead of it.
    return CompressIndexPlane(frame.Plane) + kRecordBytesBeforeBlock;
}

}  // namespace qvf
