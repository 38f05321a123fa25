// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/audio_reader.h"

#include <gtest/gtest.h>

#include "codecs/movie_readers.h"
#include "container/read_error.h"
#include "tests/qvfshow/player_test_support.h"
#include "tests/support/temp_dir.h"

namespace qvfshow {
namespace {

using test::SmoothedStream;
using test::WriteMovie;

class AudioReaderTest : public ::testing::Test {
protected:
    // Reads every block the reader gives, concatenated.
    std::vector<uint8_t> ReadAll(TAudioReader& reader, uint32_t frameLength) {
        std::vector<uint8_t> all, block(size_t(frameLength) * 4 + 16, 0xEE);
        while (reader.ReadAudioBlock(block.data(), block.size())) {
            all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(frameLength) * 4);
        }
        return all;
    }
    qvf::test::TempDir dir;
    std::filesystem::path movie = dir / "sound.qvf";
};

TEST_F(AudioReaderTest, SmoothsEachChannelWithItsPreviousSampleAcrossBlocks) {
    std::vector<uint8_t> left, right;
    test::NoisySound(3 * 512, 3, left, right);
    left[0] = 128;
    left[1] = 255;
    left[2] = 0;
    const qvf::TQvfInfo info = WriteMovie(movie, left, right, 512);
    TAudioReader reader(qvf::FileReader(movie), info);

    std::vector<uint8_t> block(512 * 4);
    ASSERT_TRUE(reader.ReadAudioBlock(block.data(), block.size()));
    const auto leftSample = [&block](size_t i) { return int16_t(uint16_t(block[i * 4] | block[i * 4 + 1] << 8)); };
    EXPECT_EQ(leftSample(0), 0);
    EXPECT_EQ(leftSample(1), 16256);
    EXPECT_EQ(leftSample(2), -128);

    reader.Restart();  // the block counter starts again; the registers keep the last samples
    const auto all = ReadAll(reader, 512);
    EXPECT_EQ(reader.BlocksDelivered(), 3u);
    // The registers still hold the last samples of block 0 from the first read: the stream continues
    // from them.
    std::vector<uint8_t> history{left[511]}, historyRight{right[511]};
    history.insert(history.end(), left.begin(), left.end());
    historyRight.insert(historyRight.end(), right.begin(), right.end());
    const auto again = SmoothedStream(history, historyRight);
    EXPECT_EQ(all, std::vector<uint8_t>(again.begin() + 4, again.end()));

    // A fresh reader over the whole movie gives exactly the smoothed stream.
    TAudioReader fresh(qvf::FileReader(movie), info);
    EXPECT_EQ(ReadAll(fresh, 512), SmoothedStream(left, right));
    std::vector<uint8_t> spare(512 * 4);
    EXPECT_FALSE(fresh.ReadAudioBlock(spare.data(), spare.size()));
    EXPECT_EQ(fresh.BlocksDelivered(), 3u);
}

// After a jump the stream starts at the target sample, in the block that holds it, and goes on across block
// boundaries in deliveries of one block length; it must equal the stream of a play from the start from
// there (the smoothing takes the sample before the target), with silence after the last sample.
TEST_F(AudioReaderTest, ASeekStartsTheStreamAtTheSampleAsAPlayFromTheStartHasIt) {
    constexpr uint32_t n = 512;
    std::vector<uint8_t> left, right;
    test::NoisySound(3 * n, 8, left, right);
    const qvf::TQvfInfo info = WriteMovie(movie, left, right, n);
    const auto whole = SmoothedStream(left, right);
    TAudioReader reader(qvf::FileReader(movie), info);
    ReadAll(reader, n);  // the registers hold the end of the movie, as they would after playing it
    for (const uint64_t target : {0ull, 1ull, 100ull, 511ull, 512ull, 1023ull, 1024ull, 1300ull, 1535ull}) {
        SCOPED_TRACE(target);
        reader.Seek(target);
        const auto all = ReadAll(reader, n);
        // Whole deliveries: the rest of the movie, then silence up to the end of the last one.
        const size_t rest = (3 * n - target) * 4;
        ASSERT_EQ(all.size(), (rest + n * 4 - 1) / (n * 4) * (n * 4));
        EXPECT_TRUE(std::equal(all.begin(), all.begin() + std::ptrdiff_t(rest), whole.begin() + std::ptrdiff_t(target * 4)));
        EXPECT_TRUE(std::all_of(all.begin() + std::ptrdiff_t(rest), all.end(), [](uint8_t b) { return b == 0; }));
    }
    for (const uint64_t past : {1536ull, 1ull << 40}) {
        reader.Seek(past);
        std::vector<uint8_t> block(n * 4);
        EXPECT_FALSE(reader.ReadAudioBlock(block.data(), block.size())) << past;
    }
}

TEST_F(AudioReaderTest, BlocksLargerThanTheUsualBuffersPlayInFull) {
    // 12000 samples per block (above 4097) of noise: each block takes more than 16385 bytes.
    std::vector<uint8_t> left, right;
    test::NoisySound(2 * 12000, 11, left, right);
    const qvf::TQvfInfo info = WriteMovie(movie, left, right, 12000);
    TAudioReader reader(qvf::FileReader(movie), info);
    EXPECT_GT(reader.BlockBufferSize(), 16385u);
    EXPECT_EQ(ReadAll(reader, 12000), SmoothedStream(left, right));
    // A destination too small for a block gets nothing.
    TAudioReader again(qvf::FileReader(movie), info);
    std::vector<uint8_t> small(4096 * 4);
    EXPECT_FALSE(again.ReadAudioBlock(small.data(), small.size()));
}

TEST_F(AudioReaderTest, ARecordRunningPastTheEndOfTheFileEndsTheSoundThere) {
    std::vector<uint8_t> left, right;
    test::NoisySound(4 * 256, 5, left, right);
    const qvf::TQvfInfo info = WriteMovie(movie, left, right, 256);
    // Find the third record and make its byte count run past the end.
    qvf::AudioBlockReader walker(movie, info);
    walker.ReadNext();
    walker.ReadNext();
    walker.ReadNext();
    test::PatchWord(movie, walker.BlockOffset(), 0x7FFFFFFF);
    TAudioReader reader(qvf::FileReader(movie), info);
    EXPECT_EQ(reader.ReadableBlocks(), 2u);
    const auto all = ReadAll(reader, 256);
    const auto expected = SmoothedStream(left, right);
    EXPECT_EQ(all, std::vector<uint8_t>(expected.begin(), expected.begin() + 2 * 256 * 4));
}

TEST_F(AudioReaderTest, RefusesAFrameLengthNoMovieCanUse) {
    std::vector<uint8_t> left(256, 128), right(256, 128);
    const qvf::TQvfInfo info = WriteMovie(movie, left, right, 256);
    qvf::TQvfInfo huge = info;
    huge.AudioFrameLength = qvf::kMaxReadableAudioFrameLength + 1;
    EXPECT_THROW(TAudioReader(qvf::FileReader(movie), huge), qvf::ReadError);
    // Without blocks the length does not matter.
    huge.AudioFrameCount = 0;
    TAudioReader silent(qvf::FileReader(movie), huge);
    std::vector<uint8_t> block(16);
    EXPECT_FALSE(silent.ReadAudioBlock(block.data(), block.size()));
}

}  // namespace
}  // namespace qvfshow
