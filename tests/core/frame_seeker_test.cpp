// SPDX-License-Identifier: GPL-2.0-or-later
// Jumps and steps must show exactly the picture a play from the start composes there, whatever point the
// seeker decodes from: the start, a frame that keeps no pixel, a kept picture or the reader's own position.

#include "playback/frame_seeker.h"

#include <gtest/gtest.h>

#include "tests/support/movie_factory.h"
#include "tests/support/temp_dir.h"
#include "writer/qvf_writer.h"

namespace qvf::playback {
namespace {

constexpr uint32_t kWidth = 256, kHeight = 24;

// A movie of generated pictures with the given stamps; the frames in `inverted` differ from their
// predecessor in every pixel, so their planes keep no pixel.
TQvfInfo WriteMovie(const std::filesystem::path& path, const std::vector<uint32_t>& stamps,
                    const std::vector<uint32_t>& inverted = {}, uint32_t magic = kMagicQvf1) {
    QvfWriterOptions options;
    options.Magic = magic;
    options.Height = kHeight;
    {
        QvfWriter writer(path, options);
        // An inverted frame shows its predecessor's picture with every colour changed; the frames after it
        // stay inverted, so that only it keeps no pixel.
        uint32_t generated = 0;
        uint8_t mask = 0;
        for (uint32_t i = 0; i < stamps.size(); ++i) {
            const bool invert = std::find(inverted.begin(), inverted.end(), i) != inverted.end() && generated > 0;
            if (invert) mask ^= 0xF8;  // still exact in RGB555, and every pixel changes
            std::vector<uint8_t> picture = test::GeneratePicture(kWidth, kHeight, invert ? generated - 1 : generated++, 5);
            for (uint8_t& b : picture) b ^= mask;
            writer.AddFrame(picture.data(), stamps[i]);
        }
        writer.Finish();
    }
    TQvfInfo info;
    uint32_t size = 0;
    EXPECT_NE(ReadQvfInfo(path, info, size), 0u);
    return info;
}

std::vector<uint32_t> EvenStamps(uint32_t frames, uint32_t step = 100) {
    std::vector<uint32_t> stamps;
    for (uint32_t i = 0; i < frames; ++i) stamps.push_back(i * step);
    return stamps;
}

class FrameSeekerTest : public ::testing::Test {
protected:
    // After Seek(framesShown) the reader holds that picture and goes on with the next record.
    void ExpectAt(FrameSeeker& seeker, VideoFrameReader& reader, uint32_t framesShown,
                  const std::vector<Picture>& play) {
        seeker.Seek(reader, framesShown);
        ASSERT_EQ(reader.NextIndex(), framesShown);
        if (framesShown == 0) {
            EXPECT_EQ(reader.picture().Pixels, std::vector<uint8_t>(play[0].Pixels.size(), 0)) << "not black";
        } else {
            EXPECT_EQ(reader.picture().Pixels, play[framesShown - 1].Pixels) << "after " << framesShown << " frames";
        }
        if (framesShown < play.size()) {
            reader.ReadBodyAndCompose();
            EXPECT_EQ(reader.picture().Pixels, play[framesShown].Pixels) << "the frame after " << framesShown;
        }
    }

    test::TempDir dir;
    std::filesystem::path path = dir / "m.qvf";
};

TEST_F(FrameSeekerTest, FramesShownAtFollowsThePlayThatShowsFramesInOrder) {
    // The fourth stamp is lower than the one before: a play shows that frame right after its predecessor.
    const TQvfInfo info = WriteMovie(path, {10, 100, 100, 50, 300});
    FrameSeeker seeker(path, info, {.WalkPictures = false});
    ASSERT_EQ(seeker.ReachableFrames(), 5u);
    EXPECT_EQ(seeker.ShownFrom(3), 100u);
    EXPECT_EQ(seeker.Stamp(3), 50u);
    const std::pair<uint64_t, uint32_t> cases[] = {
        {0, 0}, {9, 0}, {10, 1}, {50, 1}, {99, 1}, {100, 4}, {299, 4}, {300, 5}, {uint64_t(1) << 40, 5},
    };
    for (const auto& [sample, shown] : cases) EXPECT_EQ(seeker.FramesShownAt(sample), shown) << "at " << sample;
}

TEST_F(FrameSeekerTest, EverySeekGivesThePictureOfAFullPlayFromAnyStartingPoint) {
    for (const uint32_t magic : {kMagicQvf1, kMagicQvf2}) {
        SCOPED_TRACE(magic);
        const TQvfInfo info = WriteMovie(path, EvenStamps(30), {}, magic);
        const auto play = test::PlayAllPictures(path, info);
        for (const bool walk : {false, true}) {
            SCOPED_TRACE(walk ? "after the walk" : "without a walk");
            FrameSeeker seeker(path, info, {.MaxKeptPictures = 64, .MinSpacing = 4, .WalkPictures = walk});
            if (walk) seeker.WaitForWalk();
            for (uint32_t target = 0; target <= 30; ++target) {
                VideoFrameReader fresh(path, info);  // at the start
                ExpectAt(seeker, fresh, target, play);
                VideoFrameReader behind(path, info);  // a step forward from the frame before
                seeker.Seek(behind, target > 0 ? target - 1 : 0);
                ExpectAt(seeker, behind, target, play);
                VideoFrameReader ahead(path, info);  // a jump back from the end
                seeker.Seek(ahead, 30);
                ExpectAt(seeker, ahead, target, play);
            }
        }
    }
}

TEST_F(FrameSeekerTest, DecodesFromTheNearestFrameThatKeepsNoPixelOrKeptPicture) {
    const TQvfInfo info = WriteMovie(path, EvenStamps(40), {17, 33});
    const auto play = test::PlayAllPictures(path, info);
    // Two kept pictures at most: one every 20 frames (after frames 19 and 39).
    FrameSeeker seeker(path, info, {.MaxKeptPictures = 2, .MinSpacing = 1});
    seeker.WaitForWalk();
    EXPECT_EQ(seeker.Spacing(), 20u);
    EXPECT_EQ(seeker.WalkedFrames(), 40u);
    EXPECT_TRUE(seeker.KeepsNoPixel(17));
    EXPECT_TRUE(seeker.KeepsNoPixel(33));
    EXPECT_FALSE(seeker.KeepsNoPixel(16));
    EXPECT_FALSE(seeker.KeepsNoPixel(18));
    // frames shown -> frames decoded from a reader at the start
    const std::pair<uint32_t, uint32_t> cases[] = {
        {1, 1},    // the first frame
        {17, 17},  // just before the first frame that keeps no pixel: from the start
        {18, 1},   // frame 17 alone
        {19, 2},   // 17 and 18
        {20, 0},   // the picture kept after frame 19
        {21, 1},   // frame 20 over it
        {34, 1},   // frame 33 alone: later than the kept picture
        {39, 6},   // 33 to 38
        {40, 0},   // the picture kept after the last frame
    };
    for (const auto& [shown, decoded] : cases) {
        VideoFrameReader reader(path, info);
        EXPECT_EQ(seeker.Seek(reader, shown), decoded) << "to " << shown << " frames shown";
        EXPECT_EQ(reader.picture().Pixels, play[shown - 1].Pixels) << "to " << shown << " frames shown";
    }
}

TEST_F(FrameSeekerTest, AJumpAheadOfTheWalkWaitsForItsKeptPictureInsteadOfDecodingFromTheStart) {
    const TQvfInfo info = WriteMovie(path, EvenStamps(200));
    const auto play = test::PlayAllPictures(path, info);
    FrameSeeker seeker(path, info, {.MinSpacing = 8});
    VideoFrameReader reader(path, info);
    EXPECT_LE(seeker.Seek(reader, 197), 5u);  // at once, while the walk has just begun: from frame 192
    EXPECT_EQ(reader.picture().Pixels, play[196].Pixels);
    VideoFrameReader near(path, info);
    EXPECT_EQ(seeker.Seek(near, 3), 3u);  // close to the reader: no wait is needed
}

TEST_F(FrameSeekerTest, KeptPicturesStayWithinTheirLimitForALongMovie) {
    TQvfInfo info;
    info.FrameCount = 3000;
    info.Width = 256;
    info.Height = 192;
    FrameSeeker seeker(path, info, {});  // no such file: nothing is reachable, and nothing fails
    seeker.WaitForWalk();
    EXPECT_EQ(seeker.ReachableFrames(), 0u);
    EXPECT_EQ(seeker.Spacing(), 47u);  // at most 64 kept pictures of 147,456 bytes
    EXPECT_EQ(seeker.FramesShownAt(1000), 0u);
}

TEST_F(FrameSeekerTest, ADamagedRecordEndsWhatASeekCanReach) {
    const TQvfInfo info = WriteMovie(path, EvenStamps(12));
    const auto play = test::PlayAllPictures(path, info);
    VideoFrameReader walker(path, info);
    for (int i = 0; i < 7; ++i) walker.ReadBodyAndCompose();
    const uint64_t at = walker.stream().position();  // frame 7's RecordLength
    const auto intact = test::ReadWholeFile(path);
    // past the end of the file, too short for stamp and palette, negative
    for (const uint32_t length : {0x7FFFFFF0u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        auto bytes = intact;
        StoreU32(bytes.data() + at, length);
        test::WriteWholeFile(path, bytes);
        FrameSeeker seeker(path, info, {.MinSpacing = 2});
        seeker.WaitForWalk();
        EXPECT_EQ(seeker.ReachableFrames(), 7u);
        EXPECT_EQ(seeker.WalkedFrames(), 7u);
        EXPECT_EQ(seeker.FramesShownAt(100000), 7u);
        VideoFrameReader reader(path, info);
        seeker.Seek(reader, 7);
        EXPECT_EQ(reader.picture().Pixels, play[6].Pixels);
        EXPECT_EQ(seeker.Seek(reader, 12), 0u);  // clamped to what can be reached
        EXPECT_EQ(reader.NextIndex(), 7u);
    }
}

TEST_F(FrameSeekerTest, ALastRecordCutShortOfTheFilesEndIsNotReachable) {
    const TQvfInfo info = WriteMovie(path, EvenStamps(12));
    VideoFrameReader walker(path, info);
    for (int i = 0; i < 12; ++i) walker.ReadBodyAndCompose();
    const uint64_t recordsEnd = walker.stream().position();
    const auto intact = test::ReadWholeFile(path);
    for (const uint64_t missing : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(missing);
        test::WriteWholeFile(path, std::vector<uint8_t>(intact.begin(), intact.begin() + long(recordsEnd - missing)));
        FrameSeeker seeker(path, info, {.MinSpacing = 2});
        seeker.WaitForWalk();
        EXPECT_EQ(seeker.ReachableFrames(), 11u);
    }
    test::WriteWholeFile(path, std::vector<uint8_t>(intact.begin(), intact.begin() + long(recordsEnd)));
    FrameSeeker whole(path, info, {.MinSpacing = 2});
    EXPECT_EQ(whole.ReachableFrames(), 12u);
}

}  // namespace
}  // namespace qvf::playback
