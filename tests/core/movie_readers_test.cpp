// SPDX-License-Identifier: GPL-2.0-or-later
// The section readers refuse what a damaged header or record would make them read outside their buffers or
// allocate without bound, and name the frame or block and its offset.

#include <gtest/gtest.h>

#include "codecs/movie_readers.h"
#include "container/file_reader.h"
#include "tests/support/movie_factory.h"
#include "tests/support/temp_dir.h"

namespace qvf {
namespace {

// SetUp writes a small test movie, keeps its bytes in bytes_ and its header in info_. Each test
// then either damages the file through Patch32 or hands a changed copy of info_ to a reader, so
// every test starts from the same file and header.
class MovieReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::MovieSpec spec;
        spec.Options.Height = 16;
        spec.Options.AudioFrameLength = 512;
        spec.FrameCount = 2;
        spec.AudioSamples = 1500;
        test::MakeTestMovie(path_, spec);
        bytes_ = test::ReadWholeFile(path_);
        uint32_t size = 0;
        // ReadQvfInfo must return nonzero for the untouched movie; an ASSERT in SetUp stops the
        // test before it runs against a header that failed to load.
        ASSERT_NE(ReadQvfInfo(path_, info_, size), 0u);
    }
    // The whole of bytes_ is written back, so a resize made before the call reaches the file as
    // well.
    void Patch32(uint64_t at, uint32_t value) {
        StoreU32(bytes_.data() + at, value);
        test::WriteWholeFile(path_, bytes_);
    }

    test::TempDir dir_;
    std::filesystem::path path_ = dir_ / "m.qvf";
    std::vector<uint8_t> bytes_;
    TQvfInfo info_;
};

TEST_F(MovieReadersTest, PictureSizesOtherThan256WideAreRefused) {
    // Each size gets its own copy of the header, and the reader must refuse it already in its
    // constructor.
    for (auto [w, h] : {std::pair{128u, 16u}, {256u, 0u}, {256u, 200u}}) {
        TQvfInfo info = info_;
        info.Width = w;
        info.Height = h;
        EXPECT_THROW(VideoFrameReader(path_, info), ReadError) << w << "x" << h;
    }
}

TEST_F(MovieReadersTest, MovieWithoutFramesNeedsNoPlaneWhateverItsSize) {
    TQvfInfo info = info_;
    info.FrameCount = 0;
    // With no frames, a width and height whose product cannot fit in 32 bits are still accepted,
    // and no plane is sized from them.
    info.Width = 0xFFFFFFF0u;
    info.Height = 0xFFFFFFF0u;
    VideoFrameReader reader(path_, info);
    EXPECT_FALSE(reader.HasNext());
    EXPECT_TRUE(reader.plane().empty());
}

TEST_F(MovieReadersTest, BlockByteCountBeyondWhatItsSamplesCanUseNamesBlockAndOffset) {
    // Each audio record starts with a 4-byte byte count, so the second record's count lies 4 +
    // firstLength past the first.
    const uint64_t first = uint64_t(info_.AudioOffset) + kAudioSectionHeaderSize;
    const uint32_t firstLength = LoadU32(bytes_.data() + first);
    const uint64_t second = first + 4 + firstLength;
    // Make the second record claim more than 64 bytes a sample while still inside the file.
    bytes_.resize(bytes_.size() + 70000, 0);
    // 64 × 512 = 32768 bytes is the most a 512-sample block may use. 72768 exceeds that by 40000,
    // and the 70000 appended zero bytes keep the claim from reaching past the end of the file.
    Patch32(second, 64 * 512 + 40000);
    AudioBlockReader reader(path_, info_);
    // Block 0 is untouched and still reads; the error must come on block 1 and point at its count.
    EXPECT_TRUE(reader.ReadNext().ok());
    try {
        reader.ReadNext();
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.offset(), second);
        EXPECT_NE(std::string(e.what()).find("audio block 1"), std::string::npos) << e.what();
    }
}

TEST_F(MovieReadersTest, ByteCountPastTheEndOfTheFile) {
    const uint64_t first = uint64_t(info_.AudioOffset) + kAudioSectionHeaderSize;
    // A count near 2^31 lies far past the end of the file and must be refused when the block is
    // read.
    Patch32(first, 0x7FFFFFF0);
    AudioBlockReader reader(path_, info_);
    EXPECT_THROW(reader.ReadNext(), ReadError);
}

TEST_F(MovieReadersTest, HugeBlockLengthIsRefusedOnlyWhenThereAreBlocks) {
    TQvfInfo info = info_;
    info.AudioFrameLength = 0xFFFFFFF0u;
    EXPECT_THROW(AudioBlockReader(path_, info), ReadError);
    // The same huge length passes once there are no blocks to read.
    info.AudioFrameCount = 0;
    AudioBlockReader empty(path_, info);
    EXPECT_FALSE(empty.HasNext());
    EXPECT_TRUE(empty.left().empty());
}

}  // namespace
}  // namespace qvf
