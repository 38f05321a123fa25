// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What one output picture costs in a movie: the picture (already clipped, scaled and brightened) is dithered
// to 5 bits per channel, reduced to at most 254 colours by median cut, stripped of colour-table entries that
// are equal at 5 bits, turned into a frame palette and an index plane, and the plane is LZ77-coded. Every
// picture is coded whole: index 0 (keep the previous pixel) is never produced here.
//
// The steps are usable one by one (the encoder takes the palette and plane and marks unchanged pixels
// itself); EstimateFrameSize runs them all.

#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"
#include "quantize/indexed_picture.h"

namespace qvf {

constexpr int kMedianCutLevels = 8;
// The highest colour-table index a quantised frame keeps; 254 and 255 fold into it, so that with the
// reserved palette entries 0 and 255 the frame uses palette entries 1 to 254 only.
constexpr uint8_t kHighestFrameIndex = 253;
// RecordLength of a QVF0/QVF1 frame record = these bytes (SampleStamp and palette) + the LZ77 block.
constexpr uint32_t kRecordBytesBeforeBlock = 4 + 512;

// Adds the ordered-dither value of each pixel's 4x4 cell to its three bytes, caps them at 255 and clears
// their low three bits.
void DitherFrame(Picture& picture);

// Median cut (see quantize/median_cut.h) of the picture's colours, `levels` deep: a picture of the same
// size whose colour table holds the entries (the rest black) and whose pixels hold each pixel's entry.
IndexedPicture MedianCutQuantize(const Picture& picture, int levels);

// DitherFrame (in place) and MedianCutQuantize with 8 levels; indices above 253 become 253.
IndexedPicture QuantizeFrame(Picture& picture);

// Colour-table entries in use that are equal at 5 bits per channel are merged into the lowest index: the
// pixels of the later one take the lower index and its entry becomes black. Every entry ends at 5-bit
// precision (low three bits 0).
void MergeDuplicateColours(IndexedPicture& picture);

struct FramePaletteAndPlane {
    TQvfPalette Palette{};       // entry 0 and 255 are 0; entry i + 1 is colour-table entry i as RGB555 + 0x8000
    std::vector<uint8_t> Plane;  // Width x Height, each byte the pixel's index + 1
};
FramePaletteAndPlane BuildPaletteAndPlane(const IndexedPicture& picture);

// The size of the plane's LZ77 block (a multiple of 4).
uint32_t CompressIndexPlane(const std::vector<uint8_t>& plane);

// RecordLength of the picture as a QVF0/QVF1 frame coded whole. The picture is dithered in place.
uint32_t EstimateFrameSize(Picture& picture);

}  // namespace qvf
