// SPDX-License-Identifier: GPL-2.0-or-later
// The frame pipeline: dither, median cut, merged entries, palette and plane, and the frame's coded size.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "codecs/lz77.h"
#include "quantize/frame_pipeline.h"
#include "quantize/median_cut.h"

namespace qvf {
namespace {

void Fill(Picture& picture, uint8_t blue, uint8_t green, uint8_t red) {
    for (size_t i = 0; i < picture.Pixels.size(); i += 3) {
        picture.Pixels[i] = blue;
        picture.Pixels[i + 1] = green;
        picture.Pixels[i + 2] = red;
    }
}

void SetPixel(Picture& picture, uint32_t x, uint32_t y, Rgb c) {
    uint8_t* p = picture.Row(y) + 3 * x;
    p[0] = c.Blue;
    p[1] = c.Green;
    p[2] = c.Red;
}

TEST(DitherFrame, AddsTheCellValueCapsAndKeepsFiveBits) {
    // 2 + matrix value reaches 8 only where the value is 6 or 7: columns 1 and 3, rows 0 and 2.
    Picture picture(8, 8);
    Fill(picture, 2, 2, 2);
    DitherFrame(picture);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t want = (x & 1) && !(y & 1) ? 8 : 0;
            for (int c = 0; c < 3; ++c) ASSERT_EQ(picture.Row(y)[3 * x + c], want) << x << "," << y;
        }
    }

    struct Case {
        uint8_t value;
        uint32_t x, y;  // matrix value at (x, y)
        uint8_t want;
    };
    for (const Case& c : {Case{250, 1, 2, 248} /* 7 */, Case{255, 3, 0, 248} /* 7, capped */,
                          Case{248, 0, 0, 248} /* 0 */, Case{3, 2, 1, 8} /* 5 */, Case{3, 0, 2, 0} /* 1 */}) {
        Picture one(4, 4);
        Fill(one, c.value, c.value, c.value);
        DitherFrame(one);
        EXPECT_EQ(one.Row(c.y)[3 * c.x + 1], c.want) << int(c.value) << " at " << c.x << "," << c.y;
    }
}

TEST(MedianCut, CellMeansAreExactAndSplitsAreWeightedNumberedUpperHalfFirst) {
    // One cell (red 200 to 203): its mean is the pixels' mean, not the cell's centre or base.
    Picture cell(4, 1);
    for (uint32_t x = 0; x < 4; ++x) SetPixel(cell, x, 0, {uint8_t(x == 3 ? 203 : 200), 0, 0});
    IndexedPicture one = MedianCutQuantize(cell, 8);
    EXPECT_EQ(one.ColourTable[0], (Rgb{201, 0, 0}));
    EXPECT_EQ(one.ColourTable[1], Rgb{});

    // 1000 pixels of red 0, one of 100, one of 248: the pixel-weighted mean (about 0.3) puts 100 and 248
    // above the split and first; an unweighted mean (116) would have put 100 with 0.
    Picture weighted(1002, 1);
    SetPixel(weighted, 1000, 0, {100, 0, 0});
    SetPixel(weighted, 1001, 0, {248, 0, 0});
    IndexedPicture split = MedianCutQuantize(weighted, 1);
    EXPECT_EQ(split.ColourTable[0], (Rgb{174, 0, 0}));
    EXPECT_EQ(split.ColourTable[1], (Rgb{0, 0, 0}));
    EXPECT_EQ(split.Indices[0], 1);
    EXPECT_EQ(split.Indices[1000], 0);
    EXPECT_EQ(split.Indices[1001], 0);

    // The channel with the widest spread is the one split: green here, although red differs too.
    Picture channels(4, 1);
    for (uint32_t x = 0; x < 4; ++x) SetPixel(channels, x, 0, {uint8_t(x * 8), uint8_t(x < 2 ? 0 : 200), 0});
    IndexedPicture byGreen = MedianCutQuantize(channels, 1);
    EXPECT_EQ(byGreen.Indices, (std::vector<uint8_t>{1, 1, 0, 0}));
}

// 256 colours, one per column, of 8 x 8 x 4 evenly spaced values that dithering keeps: every split halves
// one channel's values, so the cut gives one entry per colour.
Picture TwoHundredFiftySixColours(uint32_t height) {
    Picture picture(256, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            SetPixel(picture, x, y, {uint8_t((x & 7) * 32), uint8_t(((x >> 3) & 7) * 32), uint8_t((x >> 6) * 64)});
        }
    }
    return picture;
}

TEST(QuantizeFrame, TwoHundredFiftySixColoursFoldIntoIndex253) {
    Picture picture = TwoHundredFiftySixColours(4);
    const IndexedPicture full = MedianCutQuantize(picture, 8);
    std::set<uint8_t> entries(full.Indices.begin(), full.Indices.end());
    ASSERT_EQ(entries.size(), 256u);

    IndexedPicture folded = QuantizeFrame(picture);
    const uint8_t highest = *std::max_element(folded.Indices.begin(), folded.Indices.end());
    EXPECT_EQ(highest, 253);
    // Each column had its own entry; the columns of entries 253, 254 and 255 now share 253.
    std::vector<int> columnsOf(256, 0);
    for (uint32_t x = 0; x < 256; ++x) ++columnsOf[folded.Indices[x]];
    EXPECT_EQ(columnsOf[253], 3);
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t index = folded.Indices[x];
        if (index == 253) continue;
        const uint8_t* p = picture.Row(0) + 3 * x;
        EXPECT_EQ(folded.ColourTable[index], (Rgb{p[2], p[1], p[0]})) << "column " << x;
    }

    // The joined form the writer asks for: 255 entries, the last two boxes one.
    ColourHistogram histogram;
    for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t* p = picture.Row(0) + 3 * x;
        histogram.Add(p[2], p[1], p[0]);
    }
    EXPECT_EQ(MedianCut(histogram, 8, 255).size(), 255u);
}

TEST(MergeDuplicateColours, LaterEntriesEqualAtFiveBitsTakeTheLowerIndex) {
    IndexedPicture picture(4, 1);
    picture.Indices = {5, 9, 12, 5};
    picture.ColourTable[5] = {16, 32, 64};
    picture.ColourTable[9] = {19, 37, 70};   // the same at 5 bits
    picture.ColourTable[12] = {24, 32, 64};  // differs in red
    picture.ColourTable[20] = {17, 33, 65};  // the same as 5 but unused: kept
    picture.ColourTable[0] = {255, 255, 255};
    MergeDuplicateColours(picture);
    EXPECT_EQ(picture.Indices, (std::vector<uint8_t>{5, 5, 12, 5}));
    EXPECT_EQ(picture.ColourTable[5], (Rgb{16, 32, 64}));
    EXPECT_EQ(picture.ColourTable[9], Rgb{});
    EXPECT_EQ(picture.ColourTable[12], (Rgb{24, 32, 64}));
    EXPECT_EQ(picture.ColourTable[20], (Rgb{16, 32, 64}));
    EXPECT_EQ(picture.ColourTable[0], (Rgb{248, 248, 248}));  // every entry ends at 5 bits
}

TEST(BuildPaletteAndPlane, PaletteEntriesAreRgb555AndThePlaneIsIndexPlusOne) {
    IndexedPicture picture(256, 144);
    for (size_t i = 0; i < picture.Indices.size(); ++i) picture.Indices[i] = uint8_t(i % 254);
    picture.ColourTable[0] = {248, 0, 8};
    picture.ColourTable[253] = {0, 248, 0};
    picture.ColourTable[254] = {255, 255, 255};  // past the frame's entries: not in the palette
    const FramePaletteAndPlane frame = BuildPaletteAndPlane(picture);
    EXPECT_EQ(frame.Palette[0], 0);
    EXPECT_EQ(frame.Palette[1], 0x8000 | 1 << 10 | 31);
    EXPECT_EQ(frame.Palette[254], 0x8000 | 31 << 5);
    EXPECT_EQ(frame.Palette[255], 0);
    EXPECT_EQ(frame.Palette[2], 0x8000);
    ASSERT_EQ(frame.Plane.size(), 256u * 144);
    EXPECT_EQ(frame.Plane[0], 1);
    EXPECT_EQ(frame.Plane[253], 254);
    EXPECT_EQ(frame.Plane[143 * 256 + 255], uint8_t((143 * 256 + 255) % 254 + 1));
}

TEST(EstimateFrameSize, BlackFrameIsOneEntryAndPlaneOfOnes) {
    Picture picture(256, 144);
    Picture copy = picture;
    IndexedPicture quantised = QuantizeFrame(copy);
    EXPECT_TRUE(std::all_of(quantised.Indices.begin(), quantised.Indices.end(), [](uint8_t i) { return i == 0; }));
    EXPECT_EQ(quantised.ColourTable[0], Rgb{});
    EXPECT_TRUE(std::all_of(copy.Pixels.begin(), copy.Pixels.end(), [](uint8_t v) { return v == 0; }));

    const std::vector<uint8_t> ones(256 * 144, 1);
    std::vector<uint8_t> block(Lz77MaxEncodedSize(ones.size()));
    const uint32_t lz = Lz77Encode(ones.data(), uint32_t(ones.size()), block.data(), block.size());
    EXPECT_EQ(EstimateFrameSize(picture), lz + 516);
}

TEST(EstimateFrameSize, BusyFrameCostsMoreThanAFlatOneAndIsAMultipleOfFour) {
    Picture busy(256, 192);
    uint32_t seed = 12345;
    for (uint8_t& v : busy.Pixels) {
        seed = seed * 1103515245 + 12345;
        v = uint8_t(seed >> 24);
    }
    Picture flat(256, 192);
    Fill(flat, 90, 120, 200);
    const uint32_t busySize = EstimateFrameSize(busy), flatSize = EstimateFrameSize(flat);
    EXPECT_GT(busySize, 40000u);
    EXPECT_LT(flatSize, busySize / 4);
    EXPECT_EQ(busySize % 4, 0u);
}

}  // namespace
}  // namespace qvf
