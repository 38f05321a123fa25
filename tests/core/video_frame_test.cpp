// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codecs/lz77.h"
#include "codecs/video_frame.h"
#include "codecs/word_lz.h"
#include "tests/support/temp_dir.h"

namespace qvf {

// Lets gtest print a Bgr as three numbers in blue/green/red order; because it sits in namespace
// qvf, argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const Bgr& c) {
    return os << int(c.Blue) << "/" << int(c.Green) << "/" << int(c.Red);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Each entry holds three 5-bit fields, each shifted left by 3, so 31 becomes 248. Bits 0–4 give
// red, 5–9 green and 10–14 blue, as 0x001F → red 248 and 0x7C00 → blue 248 show; 0x4210 has 16 in
// every field, giving 128. Bit 15 is dropped, so 0x801F and 0xFFFF match 0x001F and 0x7FFF.
TEST(PaletteEntryToRgb, ShiftsEachFiveBitComponentAndIgnoresBit15) {
    struct Case {
        uint16_t entry;
        Bgr expected;
    };
    const Case cases[] = {
        {0x7FFF, {248, 248, 248}}, {0x801F, {0, 0, 248}}, {0x0000, {0, 0, 0}},   {0xFFFF, {248, 248, 248}},
        {0x03E0, {0, 248, 0}},     {0x7C00, {248, 0, 0}}, {0x4210, {128, 128, 128}}, {0x0421, {8, 8, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(PaletteEntryToRgb(c.entry), c.expected);
    }
}

// Composition one pixel at a time, as plainly as it can be written.
Picture ComposeSlowly(const TQvfPalette& palette, const Bytes& plane, Picture previous) {
    // Only x below the picture width is read, so plane bytes between the width and kPlanePitch
    // never show. Index 0 keeps the previous pixel, and any other index writes its colour as blue,
    // green, red bytes.
    for (uint32_t y = 0; y < previous.Height; ++y) {
        for (uint32_t x = 0; x < previous.Width; ++x) {
            const uint8_t i = plane[y * kPlanePitch + x];
            if (i == 0) continue;
            const Bgr c = PaletteEntryToRgb(palette[i]);
            uint8_t* px = previous.Row(y) + 3 * x;
            px[0] = c.Blue;
            px[1] = c.Green;
            px[2] = c.Red;
        }
    }
    // previous was taken by value, so the caller's picture is left as it was.
    return previous;
}

class ComposePictureTest : public ::testing::Test {
protected:
    // A fixed seed makes every run draw the same palettes, planes and pixels.
    std::mt19937 rng{3};

    TQvfPalette RandomPalette() {
        TQvfPalette p;
        for (auto& e : p) e = uint16_t(rng());
        return p;
    }
    // Indices with the given share of zeros, in runs so that whole groups of eight are kept or changed.
    Bytes RandomPlane(uint32_t height, int zeroPercent) {
        Bytes plane(size_t(kPlanePitch) * height);
        for (size_t i = 0; i < plane.size();) {
            // Each run is 1 to 12 bytes long and is all zeros with probability zeroPercent in 100;
            // otherwise each byte comes from 1..255. So 0 gives a plane with no zeros and 100 a
            // plane of only zeros, and the last run is cut at the end of the plane.
            const bool keep = int(rng() % 100) < zeroPercent;
            for (size_t n = 1 + rng() % 12; n > 0 && i < plane.size(); --n, ++i) {
                plane[i] = keep ? 0 : uint8_t(1 + rng() % 255);
            }
        }
        return plane;
    }
};

TEST_F(ComposePictureTest, FirstFrameIsBlackWhereTheIndexIs0AndEntry0IsNeverShown) {
    TQvfPalette palette{};
    // Entry 0 is white, so an index 0 that took its palette colour would show white instead of
    // black.
    palette[0] = 0x7FFF;
    palette[1] = 0x001F;
    Bytes plane(kPlanePitch * 2, 1);
    // Every third index is 0, so indices 0 and 1 alternate along each row.
    for (size_t i = 0; i < plane.size(); i += 3) plane[i] = 0;
    Picture picture(256, 2);
    ComposePicture(palette, plane.data(), picture);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 256; ++x) {
            const uint8_t* px = picture.Row(y) + 3 * x;
            // The new Picture must start black: index 0 leaves 0/0/0, and index 1 (0x001F) gives
            // red 248.
            const uint8_t red = plane[y * kPlanePitch + x] ? 248 : 0;
            ASSERT_EQ((Bgr{px[0], px[1], px[2]}), (Bgr{0, 0, red})) << x << "," << y;
        }
    }
}

TEST_F(ComposePictureTest, AnAllZeroPlaneShowsThePreviousPictureAgain) {
    const TQvfPalette palette = RandomPalette();
    Picture picture(256, 4);
    ComposePicture(palette, RandomPlane(4, 0).data(), picture);
    const Picture first = picture;
    // A different palette changes nothing, because no index in an all-zero plane looks it up.
    ComposePicture(RandomPalette(), Bytes(kPlanePitch * 4, 0).data(), picture);
    EXPECT_EQ(picture.Pixels, first.Pixels);
}

TEST_F(ComposePictureTest, EqualsPixelByPixelComposition) {
    // Widths of 256 and 8, and widths below eight or not a multiple of it, each run with zero
    // shares from none to all. The pixels start random, so a kept pixel differs from a written or
    // blackened one.
    for (uint32_t width : {256u, 255u, 13u, 8u, 1u}) {
        for (int zeros : {0, 30, 70, 100}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(zeros) + "% zeros");
            Picture picture(width, 5);
            for (auto& b : picture.Pixels) b = uint8_t(rng());
            const TQvfPalette palette = RandomPalette();
            const Bytes plane = RandomPlane(5, zeros);
            const Picture expected = ComposeSlowly(palette, plane, picture);
            ComposePicture(palette, plane.data(), picture);
            ASSERT_EQ(picture.Pixels, expected.Pixels);
        }
    }
}

constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 3;
// 256 × 3 = 768 bytes, one plane exactly the size of the decode target.
constexpr size_t kPlane = kWidth * kHeight;

Bytes TestPlane() {
    Bytes plane(kPlane);
    // In each 97 bytes the first 40 are 0 and the rest i × 7 mod 13, which is itself 0 when i is a
    // multiple of 13.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i % 97 < 40 ? 0 : i * 7 % 13);
    return plane;
}

template <typename EncodeFn, typename MaxFn>
Bytes EncodeWith(EncodeFn encode, MaxFn maxSize, const Bytes& input) {
    // The buffer gets the encoder's own worst-case bound and is then cut to the length the encoder
    // returns.
    Bytes block(maxSize(input.size()));
    block.resize(encode(input.data(), uint32_t(input.size()), block.data(), block.size()));
    return block;
}
Bytes Lz77Block(const Bytes& input) {
    return EncodeWith(Lz77Encode, [](size_t n) { return Lz77MaxEncodedSize(n); }, input);
}
Bytes WordLzBlock(const Bytes& input) {
    return EncodeWith(WordLzEncode, [](size_t n) { return WordLzMaxEncodedSize(n); }, input);
}

// Every block form, fitting the plane or not: the plane is always wholly defined, unreached indices 0.
TEST(DecodeVideoFrame, PicksTheBlockFormAndAlwaysDefinesTheWholePlane) {
    const Bytes plane = TestPlane();
    // shortPlane is the first 500 bytes, and shortExpected is those 500 followed by 268 zeros, the
    // full 768-byte plane a short block must leave.
    const Bytes shortPlane(plane.begin(), plane.begin() + 500);
    Bytes longPlane = plane;
    longPlane.resize(kPlane + 100, 9);
    Bytes shortExpected = shortPlane;
    shortExpected.resize(kPlane, 0);
    Bytes truncatedLz = Lz77Block(plane);
    // Half an LZ77 block stops at some point inside the plane that the test does not fix, so its
    // case carries no expected plane.
    truncatedLz.resize(truncatedLz.size() / 2);
    struct Case {
        const char* name;
        uint32_t magic, frameType;
        Bytes block;
        DecodeStatus status;
        Bytes expected;  // empty: a prefix of the plane, then zeros
    };
    // QVF0 and QVF1 always decode LZ77 whatever the type word. QVF2 decodes raw for kFrameTypeRaw
    // and word-LZ for any other type. Raw bytes past 768 are ignored with Ok, a block that runs
    // out gives InputEndedEarly, and an LZ block declaring more than 768 bytes gives
    // SizeExceedsCapacity with the first 768 still written.
    const Case cases[] = {
        {"QVF0 LZ77", kMagicQvf0, 0, Lz77Block(plane), DecodeStatus::Ok, plane},
        {"QVF1 LZ77, type word ignored", kMagicQvf1, 2, Lz77Block(plane), DecodeStatus::Ok, plane},
        {"QVF2 word-LZ", kMagicQvf2, 0, WordLzBlock(plane), DecodeStatus::Ok, plane},
        {"QVF2 other type: word-LZ", kMagicQvf2, 7, WordLzBlock(plane), DecodeStatus::Ok, plane},
        {"QVF2 raw", kMagicQvf2, kFrameTypeRaw, plane, DecodeStatus::Ok, plane},
        {"raw block shorter than the plane", kMagicQvf2, kFrameTypeRaw, shortPlane, DecodeStatus::InputEndedEarly,
         shortExpected},
        {"raw block longer than the plane", kMagicQvf2, kFrameTypeRaw, longPlane, DecodeStatus::Ok, plane},
        {"empty raw block", kMagicQvf2, kFrameTypeRaw, {}, DecodeStatus::InputEndedEarly, Bytes(kPlane, 0)},
        {"LZ77 block declaring fewer bytes", kMagicQvf0, 0, Lz77Block(shortPlane), DecodeStatus::Ok, shortExpected},
        {"word-LZ block declaring fewer bytes", kMagicQvf2, 0, WordLzBlock(shortPlane), DecodeStatus::Ok,
         shortExpected},
        {"LZ77 block declaring more bytes", kMagicQvf1, 0, Lz77Block(longPlane), DecodeStatus::SizeExceedsCapacity,
         plane},
        {"word-LZ block declaring more bytes", kMagicQvf2, 0, WordLzBlock(longPlane),
         DecodeStatus::SizeExceedsCapacity, plane},
        {"empty LZ77 block", kMagicQvf0, 0, {}, DecodeStatus::InputEndedEarly, Bytes(kPlane, 0)},
        {"LZ77 block cut in half", kMagicQvf0, 0, truncatedLz, DecodeStatus::InputEndedEarly, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0xEE appears in no expected plane, so any byte the decoder leaves unwritten shows up as
        // a mismatch.
        Bytes out(kPlane, 0xEE);
        const DecodeResult r = DecodeVideoFrame(c.magic, c.frameType, c.block.data(), c.block.size(), kWidth, kHeight,
                                                out.data());
        EXPECT_EQ(r.status, c.status);
        if (!c.expected.empty()) {
            EXPECT_EQ(out, c.expected);
        } else {
            // The cut block must still have produced some bytes; those must match the plane, and
            // everything after them must be zero.
            EXPECT_GT(r.written, 0u);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.written, plane.begin()));
            EXPECT_TRUE(std::all_of(out.begin() + r.written, out.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

// Frame records written byte by byte into a file of their own.
class FrameRecordTest : public ::testing::Test {
protected:
    // The largest plane size, so MaxFrameDataSize gives the biggest block a record may hold.
    static constexpr size_t kPlaneSize = kMaxPlaneSize;
    test::TempDir dir;
    Bytes file;

    static void PutU32(Bytes& b, uint32_t v) {
        // Little-endian, lowest byte first.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    // Appends one record; returns its offset. `recordLength` defaults to what the parts add up to.
    uint64_t AddRecord(uint32_t magic, uint32_t stamp, uint32_t frameType, uint16_t paletteSeed, const Bytes& data,
                       std::optional<int32_t> recordLength = std::nullopt) {
        const uint64_t offset = file.size();
        // RecordLength leaves out its own 4-byte field: 4 for the stamp, FrameBodyOverhead for
        // what follows the stamp before the data, then the data. QVF0 with 1000 data bytes gives
        // 1516, so its overhead is the 512-byte palette.
        const uint32_t natural = 4 + FrameBodyOverhead(magic) + uint32_t(data.size());
        PutU32(file, uint32_t(recordLength.value_or(int32_t(natural))));
        PutU32(file, stamp);
        if (magic == kMagicQvf2) PutU32(file, frameType);
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            // Entry i = seed + 257i mod 65536, stored low byte first, so Palette[0] is the seed
            // and Palette[255] shows whether all 256 entries were read in order.
            const uint16_t e = uint16_t(paletteSeed + i * 257);
            file.push_back(uint8_t(e));
            file.push_back(uint8_t(e >> 8));
        }
        file.insert(file.end(), data.begin(), data.end());
        return offset;
    }
    FileReader Open() {
        // Each call overwrites frames.bin with the current bytes and opens it afresh.
        const auto path = dir / "frames.bin";
        test::WriteWholeFile(path, file);
        return FileReader(path);
    }
};

TEST_F(FrameRecordTest, ReadsRecordsOfEveryVersionOneAfterAnother) {
    const Bytes lzBlock(1000, 0x5A);
    const Bytes rawPlane(kPlaneSize, 3);
    struct Case {
        uint32_t magic, frameType;
        const Bytes* data;
        int32_t recordLength;
    };
    const Case cases[] = {
        {kMagicQvf0, 0, &lzBlock, 1516},
        {kMagicQvf1, 0, &lzBlock, 1516},
        {kMagicQvf2, kFrameTypeRaw, &rawPlane, int32_t(4 + 4 + 512 + kPlaneSize)},
        {kMagicQvf2, 0, &lzBlock, 1520},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordLength);
        file.clear();
        AddRecord(c.magic, 100, c.frameType, 1, *c.data);
        const uint64_t second = AddRecord(c.magic, 200, c.frameType, 2, *c.data);
        // The next record starts 4 + RecordLength after this one, the 4 being the length field.
        EXPECT_EQ(second, uint64_t(4 + c.recordLength));
        FileReader in = Open();
        FrameRecordBody body;
        const uint8_t* storage = nullptr;
        for (uint32_t frame = 0; frame < 2; ++frame) {
            const FrameRecordHead head = ReadFrameRecordHead(in, frame);
            EXPECT_EQ(head.RecordLength, c.recordLength);
            EXPECT_EQ(head.SampleStamp, 100 * (frame + 1));
            EXPECT_EQ(head.Offset, frame * second);
            ReadFrameRecordBody(in, c.magic, head, kPlaneSize, body);
            // Reading the body leaves the reader exactly at the start of the next record.
            EXPECT_EQ(in.position(), (frame + 1) * second);
            EXPECT_EQ(body.FrameType, c.frameType);
            EXPECT_EQ(body.Palette[0], frame + 1);
            EXPECT_EQ(body.Palette[255], uint16_t(frame + 1 + 255 * 257));
            ASSERT_EQ(body.DataLength, c.data->size());
            EXPECT_TRUE(std::equal(c.data->begin(), c.data->end(), body.Data.begin()));
            // The block storage is sized once for the movie and then reused.
            EXPECT_EQ(body.Data.size(), MaxFrameDataSize(c.magic, kPlaneSize));
            if (storage) {
                EXPECT_EQ(body.Data.data(), storage);
            }
            storage = body.Data.data();
        }
    }
}

TEST_F(FrameRecordTest, AcceptsTheSmallestAndLargestValidLengths) {
    for (uint32_t magic : {kMagicQvf0, kMagicQvf2}) {
        file.clear();
        // Empty data gives the smallest RecordLength; the second record holds exactly
        // MaxFrameDataSize bytes, the largest accepted.
        AddRecord(magic, 0, 0, 0, {});
        AddRecord(magic, 0, 0, 0, Bytes(MaxFrameDataSize(magic, kPlaneSize), 1));
        FileReader in = Open();
        FrameRecordBody body;
        for (uint32_t frame = 0; frame < 2; ++frame) {
            ReadFrameRecordBody(in, magic, ReadFrameRecordHead(in, frame), kPlaneSize, body);
        }
        EXPECT_EQ(body.DataLength, MaxFrameDataSize(magic, kPlaneSize));
        // Both records are consumed to the last byte of the file.
        EXPECT_EQ(in.position(), in.size());
    }
}

TEST_F(FrameRecordTest, BadRecordLengthNamesTheFrameAndItsOffset) {
    // 516 and 520 are the QVF0/QVF1 and QVF2 lengths with no data, so each value is one byte past
    // the largest data block.
    const int32_t tooLarge0 = int32_t(516 + MaxFrameDataSize(kMagicQvf0, kPlaneSize) + 1);
    const int32_t tooLarge2 = int32_t(520 + MaxFrameDataSize(kMagicQvf2, kPlaneSize) + 1);
    struct Case {
        uint32_t magic;
        int32_t recordLength;
        std::string problem;
    };
    // A negative length is reported as negative rather than as too small, INT32_MIN included,
    // while 0 fails as too small. rfind(..., 0) == 0 checks that the problem text begins with the
    // expected words.
    const Case cases[] = {
        {kMagicQvf0, -5, "frame 1: RecordLength -5 is negative"},
        {kMagicQvf2, INT32_MIN, "frame 1: RecordLength -2147483648 is negative"},
        {kMagicQvf1, 515, "frame 1: RecordLength 515 is smaller than the 516 bytes"},
        {kMagicQvf2, 519, "frame 1: RecordLength 519 is smaller than the 520 bytes"},
        {kMagicQvf0, 0, "frame 1: RecordLength 0 is smaller"},
        {kMagicQvf1, tooLarge0, "frame 1: frame data block of " + std::to_string(tooLarge0 - 516) + " bytes is larger"},
        {kMagicQvf2, tooLarge2, "frame 1: frame data block of " + std::to_string(tooLarge2 - 520) + " bytes is larger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        file.clear();
        // A valid frame 0 comes first, so the error must name frame 1 and the second record's
        // offset. The second record always carries 600 data bytes, whatever length it declares.
        AddRecord(c.magic, 0, 0, 0, Bytes(10, 0));
        const uint64_t badOffset = AddRecord(c.magic, 0, 0, 0, Bytes(600, 0), c.recordLength);
        FileReader in = Open();
        FrameRecordBody body;
        // Reading frame 0 fully puts the reader at frame 1's length field.
        ReadFrameRecordBody(in, c.magic, ReadFrameRecordHead(in, 0), kPlaneSize, body);
        const FrameRecordHead head = ReadFrameRecordHead(in, 1);
        try {
            ReadFrameRecordBody(in, c.magic, head, kPlaneSize, body);
            ADD_FAILURE() << "no ReadError";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.offset(), badOffset);
            EXPECT_EQ(e.problem().rfind(c.problem, 0), 0u) << e.problem();
        }
    }
}

TEST_F(FrameRecordTest, RecordCutShortByTheEndOfTheFileIsAReadError) {
    AddRecord(kMagicQvf0, 0, 0, 0, Bytes(100, 0));
    const size_t whole = file.size();
    // Cuts at 0 and 3 leave no whole length field, 7 breaks the stamp, 300 falls inside the
    // palette (bytes 8–519), and whole − 1 drops the last data byte. The ReadError may come from
    // either the head read or the body read.
    for (size_t cut : {size_t(0), size_t(3), size_t(7), size_t(300), whole - 1}) {
        SCOPED_TRACE(cut);
        Bytes all = file;
        file.resize(cut);
        FileReader in = Open();
        // The bytes are restored right after writing, so each cut starts from the whole record.
        file = all;
        FrameRecordBody body;
        EXPECT_THROW(ReadFrameRecordBody(in, kMagicQvf0, ReadFrameRecordHead(in, 0), kPlaneSize, body), ReadError);
    }
}

}  // namespace
}  // namespace qvf
