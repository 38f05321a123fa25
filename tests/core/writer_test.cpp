// SPDX-License-Identifier: GPL-2.0-or-later
// Movies made by our writer, read back with the core's readers and decoders, give back the pictures and the
// sound that went in.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <iterator>

#include "codecs/audio_codec.h"
#include "codecs/video_frame.h"
#include "container/file_reader.h"
#include "container/qvf_header.h"
#include "tests/support/movie_factory.h"
#include "tests/support/temp_dir.h"

namespace qvf {
namespace {

// Everything one movie gives back: its header, one composed picture per frame with that frame's
// sample stamp and frame type, and the decoded left and right sound of all audio blocks joined in
// order.
struct ReadBack {
    TQvfInfo Info;
    std::vector<Picture> Pictures;
    std::vector<uint32_t> Stamps;
    std::vector<uint32_t> FrameTypes;
    std::vector<uint8_t> Left, Right;
};

// Reads the header, checks the movie's limits, then walks the video section and the audio section
// with two separate readers. Each reader is seeked past its section's header. Decode failures are
// recorded as test failures and reading goes on, so one bad frame does not hide the rest.
ReadBack ReadMovie(const std::filesystem::path& path) {
    ReadBack r;
    uint32_t size = 0;
    // A returned magic of 0 counts as a failed read. It is only recorded, so the limits check and
    // the reads still run on what was filled in.
    const uint32_t magic = ReadQvfInfo(path, r.Info, size);
    EXPECT_NE(magic, 0u);
    CheckMovieLimits(path, r.Info, size);

    FileReader video(path);
    // The offset is widened before the addition, so the sum is formed in 64 bits.
    video.Seek(uint64_t(r.Info.VideoOffset) + kVideoSectionHeaderSize);
    // One byte per pixel: a 256 x 192 picture gives a plane of 49152 bytes.
    const size_t planeSize = size_t(r.Info.Width) * r.Info.Height;
    std::vector<uint8_t> plane(planeSize);
    // picture is reused across frames and copied into Pictures after each compose. Each frame is
    // therefore drawn over what the frames before it left; the indexed-frame test relies on this
    // for index 0.
    Picture picture(r.Info.Width, r.Info.Height);
    FrameRecordBody body;
    for (uint32_t i = 0; i < r.Info.FrameCount; ++i) {
        // The frame's index is passed in with the reader's position. The head's SampleStamp
        // becomes the frame's stamp.
        const FrameRecordHead head = ReadFrameRecordHead(video, i);
        ReadFrameRecordBody(video, magic, head, planeSize, body);
        const DecodeResult d = DecodeVideoFrame(magic, body.FrameType, body.Data.data(), body.DataLength,
                                                r.Info.Width, r.Info.Height, plane.data());
        EXPECT_TRUE(d.ok()) << "frame " << i << ": " << DescribeDecodeStatus(d.status);
        ComposePicture(body.Palette, plane.data(), picture);
        r.Pictures.push_back(picture);
        r.Stamps.push_back(head.SampleStamp);
        r.FrameTypes.push_back(body.FrameType);
    }

    FileReader audio(path);
    audio.Seek(uint64_t(r.Info.AudioOffset) + kAudioSectionHeaderSize);
    // Both channel buffers hold AudioFrameLength samples and are reused for every block. Left and
    // Right therefore grow by exactly that many bytes per block: 1023 per block in the Qvf2WordLz
    // case.
    std::vector<uint8_t> block, left(r.Info.AudioFrameLength), right(r.Info.AudioFrameLength);
    for (uint32_t i = 0; i < r.Info.AudioFrameCount; ++i) {
        // Each audio block is preceded by its 32-bit length. The block is read whole before
        // decoding.
        const uint32_t length = audio.ReadU32("an audio block length");
        block.resize(length);
        audio.ReadExact(block.data(), length, "an audio block");
        const DecodeResult d =
            DecodeAudioBlock(block.data(), block.size(), left.data(), right.data(), int32_t(left.size()));
        EXPECT_TRUE(d.ok()) << "block " << i;
        r.Left.insert(r.Left.end(), left.begin(), left.end());
        r.Right.insert(r.Right.end(), right.begin(), right.end());
    }
    return r;
}

// One movie format to round-trip. mode only changes the outcome for kMagicQvf2, per the frame-type
// check in the test.
struct VersionCase {
    const char* name;
    uint32_t magic;
    Qvf2FrameMode mode;
    uint32_t height;
    uint32_t audioFrameLength;
};

class WriterRoundTrip : public ::testing::TestWithParam<VersionCase> {};

// The factory writes the movie and returns what it fed the writer. Everything is then read back
// through ReadMovie and compared with that.
TEST_P(WriterRoundTrip, GivesBackPicturesStampsAndSound) {
    const VersionCase& c = GetParam();
    test::TempDir dir;
    test::MovieSpec spec;
    spec.Options.Magic = c.magic;
    spec.Options.FrameMode = c.mode;
    spec.Options.Height = c.height;
    spec.Options.AudioFrameLength = c.audioFrameLength;
    spec.FrameCount = 20;  // more than one run of frames encoded together
    spec.AudioSamples = 5000;
    const auto path = dir / "movie.qvf";
    // want holds the pictures as the writer composed them, the sample stamps, and both sound
    // channels.
    const auto want = test::MakeTestMovie(path, spec);

    const ReadBack got = ReadMovie(path);
    EXPECT_EQ(got.Info.Magic, c.magic);
    EXPECT_EQ(got.Info.FrameCount, spec.FrameCount);
    EXPECT_EQ(got.Info.Height, c.height);
    EXPECT_EQ(got.Info.AudioFrameLength, c.audioFrameLength);
    ASSERT_EQ(got.Pictures.size(), want.Pictures.size());
    for (size_t i = 0; i < want.Pictures.size(); ++i) {
        EXPECT_TRUE(got.Pictures[i].Pixels == want.Pictures[i].Pixels) << "picture " << i;
    }
    EXPECT_EQ(got.Stamps, want.SampleStamps);
    EXPECT_TRUE(got.Left == want.Left);
    EXPECT_TRUE(got.Right == want.Right);
    // Only a Qvf2 movie in Raw mode may carry kFrameTypeRaw. In that case every frame must carry
    // it; in every other case no frame may.
    for (uint32_t type : got.FrameTypes) {
        EXPECT_EQ(type == kFrameTypeRaw, c.magic == kMagicQvf2 && c.mode == Qvf2FrameMode::Raw);
    }
}

// The last argument names each instance after VersionCase::name, giving names such as
// Versions/WriterRoundTrip.GivesBackPicturesStampsAndSound/Qvf2Raw.
INSTANTIATE_TEST_SUITE_P(
    Versions, WriterRoundTrip,
    ::testing::Values(VersionCase{"Qvf0", kMagicQvf0, Qvf2FrameMode::WordLz, 192, 2048},
                      VersionCase{"Qvf1", kMagicQvf1, Qvf2FrameMode::WordLz, 144, 1024},
                      VersionCase{"Qvf2WordLz", kMagicQvf2, Qvf2FrameMode::WordLz, 192, 1023},
                      VersionCase{"Qvf2Raw", kMagicQvf2, Qvf2FrameMode::Raw, 50, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

// The same 20-frame movie is written with one and with three encode threads, and the two files
// must match byte for byte, for both Qvf1 and Qvf2.
TEST(Writer, FileIsTheSameWhateverTheNumberOfEncodeThreads) {
    for (uint32_t magic : {kMagicQvf1, kMagicQvf2}) {
        test::TempDir dir;
        std::vector<std::vector<uint8_t>> files;
        for (unsigned threads : {1u, 3u}) {
            test::MovieSpec spec;
            spec.Options.Magic = magic;
            spec.Options.EncodeThreads = threads;
            spec.FrameCount = 20;
            const auto path = dir / ("movie" + std::to_string(threads) + ".qvf");
            test::MakeTestMovie(path, spec);
            std::ifstream in(path, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // Without this check, two empty files would pass the comparison below.
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]) << std::hex << magic;
    }
}

// A movie with no frames and no sound. The header must still carry every option given, and each
// section is just its header.
TEST(Writer, HeaderCarriesRateWordSeekTablesAndAudioWords) {
    test::TempDir dir;
    QvfWriterOptions options;
    options.Magic = kMagicQvf1;
    options.Height = 16;
    // With FrameRate reset, the raw rate word is used instead, and the frame rate read back is
    // 0.0.
    options.FrameRate.reset();
    options.RawRateWord = 0x12345678;
    options.VideoSeekTable = {1, 2, 3, 4, 5, 6, 7, 8};
    options.AudioSeekTable = {9, 9, 9, 9};
    options.AudioId = MagicWord('A', 'B', 'C', 'D');
    options.Channels = 1;
    options.BitsPerSample = 4;
    options.AudioRate = 22050;
    options.AudioFrameLength = 333;
    {
        QvfWriter writer(dir / "h.qvf", options);
        writer.Finish();
    }
    TQvfInfo info;
    uint32_t size = 0;
    ASSERT_EQ(ReadQvfInfo(dir / "h.qvf", info, size), kMagicQvf1);
    EXPECT_EQ(info.FrameRate, 0.0);
    EXPECT_EQ(info.FrameCount, 0u);
    EXPECT_EQ(info.AudioFrameCount, 0u);
    // Seek table sizes are counted in entries: 8 video and 4 audio.
    EXPECT_EQ(info.VideoSeekSize, 8u);
    EXPECT_EQ(info.AudioSeekSize, 4u);
    EXPECT_EQ(info.AudioId, MagicWord('A', 'B', 'C', 'D'));
    EXPECT_EQ(info.Channels, 1u);
    EXPECT_EQ(info.BitsPerSample, 4u);
    EXPECT_EQ(info.AudioRate, 22050u);
    EXPECT_EQ(info.AudioFrameLength, 333u);
    const auto bytes = test::ReadWholeFile(dir / "h.qvf");
    EXPECT_EQ(size, bytes.size());
    // This keeps the indexing below in range. The first byte at each seek offset is then the
    // table's first entry, 1 and 9.
    ASSERT_GE(bytes.size(), info.VideoSeekOffset + 8);
    EXPECT_EQ(bytes[info.VideoSeekOffset], 1);
    EXPECT_EQ(bytes[info.AudioSeekOffset], 9);
    EXPECT_EQ(info.AudioSize, kAudioSectionHeaderSize);
    EXPECT_EQ(info.VideoSize, kVideoSectionHeaderSize);
}

// One frame of 256 x 64 pixels with no colour repeated. The writer must reduce it, and the file
// must read back as exactly the picture the writer composed.
TEST(Writer, FrameWithMoreThan255ColoursIsReducedAndReadsBackAsComposed) {
    test::TempDir dir;
    QvfWriterOptions options;
    options.Height = 64;
    std::vector<uint8_t> bgr(256 * 64 * 3);
    for (size_t i = 0; i < 256 * 64; ++i) {  // 16384 different RGB555 colours
        // Bits 0-4 of i give blue, 5-9 green and 10-14 red, each shifted up 3. For example, i = 33
        // gives B = 8, G = 8, R = 0.
        bgr[3 * i] = uint8_t((i & 31) << 3);
        bgr[3 * i + 1] = uint8_t(((i >> 5) & 31) << 3);
        bgr[3 * i + 2] = uint8_t(((i >> 10) & 31) << 3);
    }
    Picture composed;
    {
        QvfWriter writer(dir / "many.qvf", options);
        writer.AddFrame(bgr.data(), 0);
        // Taken right after AddFrame, before Finish, as the writer's own record of the reduced
        // frame.
        composed = writer.LastComposedPicture();
        writer.Finish();
    }
    const ReadBack got = ReadMovie(dir / "many.qvf");
    ASSERT_EQ(got.Pictures.size(), 1u);
    EXPECT_TRUE(got.Pictures[0].Pixels == composed.Pixels);
    // Reduced, but close: every channel within a few steps of 8.
    int worst = 0;
    // The largest difference over every channel byte of every pixel.
    for (size_t i = 0; i < bgr.size(); ++i) worst = std::max(worst, std::abs(int(bgr[i]) - int(composed.Pixels[i])));
    EXPECT_LE(worst, 64);
}

// Frames given as palette and plane go out as they are, index 0 included, in every version, and mix with
// frames given as pictures: the composed picture follows both.
TEST(Writer, IndexedFramesAreStoredAsGivenAndComposeOverThePreviousPicture) {
    // Every version, and Qvf2 in both frame modes.
    for (auto [magic, mode] : {std::pair{kMagicQvf0, Qvf2FrameMode::WordLz}, {kMagicQvf1, Qvf2FrameMode::WordLz},
                               {kMagicQvf2, Qvf2FrameMode::WordLz}, {kMagicQvf2, Qvf2FrameMode::Raw}}) {
        SCOPED_TRACE(std::to_string(magic) + (mode == Qvf2FrameMode::Raw ? " raw" : ""));
        test::TempDir dir;
        QvfWriterOptions options;
        options.Magic = magic;
        options.FrameMode = mode;
        options.Height = 8;
        std::vector<uint8_t> grey(256 * 8 * 3, 0x40);
        // Value-initialised, so every entry but 1 and 200 is 0.
        TQvfPalette palette{};
        palette[1] = 0x7FFF;
        palette[200] = 0x001F;
        std::vector<uint8_t> plane(256 * 8, 0);
        // Every third byte is set, alternating between entries 200 and 1 (i = 0 gets 200, 3 gets
        // 1, 6 gets 200, 9 gets 1), and all others stay index 0. The checks below read pixel 0
        // (entry 200), pixel 1 (index 0) and pixel 3 (entry 1).
        for (size_t i = 0; i < plane.size(); i += 3) plane[i] = i % 2 ? 1 : 200;
        std::vector<Picture> want;
        {
            QvfWriter writer(dir / "i.qvf", options);
            // A grey first frame gives index 0 something visible to keep.
            writer.AddFrame(grey.data(), 0);
            want.push_back(writer.LastComposedPicture());
            for (uint32_t k = 1; k <= 17; ++k) {  // across a run of frames encoded together
                // Stamps are k * 100, so the 18th frame read back carries 1700.
                writer.AddIndexedFrame(palette, plane.data(), k * 100);
                want.push_back(writer.LastComposedPicture());
            }
            writer.Finish();
        }
        const ReadBack got = ReadMovie(dir / "i.qvf");
        // One grey frame plus 17 indexed frames.
        ASSERT_EQ(got.Pictures.size(), 18u);
        for (size_t k = 0; k < want.size(); ++k) EXPECT_TRUE(got.Pictures[k].Pixels == want[k].Pixels) << k;
        EXPECT_EQ(got.Stamps[17], 1700u);
        const Picture& p = got.Pictures[1];
        EXPECT_EQ(p.Pixels[0], 0) << "entry 200 is red";
        EXPECT_EQ(p.Pixels[2], 248);
        EXPECT_EQ(p.Pixels[3], 0x40) << "index 0 keeps the grey of the first frame";
        EXPECT_EQ(p.Pixels[9], 248) << "entry 1 is white";
    }
}

// Writes a movie of `frames` grey pictures and a little sound to `path` under a size limit.
void WriteSmallMovie(const std::filesystem::path& path, uint64_t maxFileBytes, int frames = 3) {
    QvfWriterOptions options;
    options.Width = 256;
    options.Height = 16;
    // Writing is refused with std::runtime_error once the movie would pass this many bytes.
    options.MaxFileBytes = maxFileBytes;
    QvfWriter writer(path, options);
    const std::vector<uint8_t> bgr(256 * 16 * 3, 0x40);
    for (int k = 0; k < frames; ++k) writer.AddFrame(bgr.data(), uint32_t(k) * 1000);
    const std::vector<uint8_t> sound(3000, 128);
    // The same buffer serves as both channels: 3000 samples of 128.
    writer.AddAudio(sound.data(), sound.data(), sound.size());
    writer.Finish();
}

// The limit is the file's size: the head, written over the bytes reserved for it at the start, does not
// count twice. An error says what failed; the caller names the file.
TEST(Writer, AMovieOfExactlyTheLimitIsWrittenAndOneByteMoreIsRefused) {
    // The movie is first written under the largest limit and its size measured. A limit of exactly
    // that size must give a file of that size, and one byte less must be refused.
    test::TempDir dir;
    WriteSmallMovie(dir / "free.qvf", kMaxQvfFileBytes);
    const uint64_t size = std::filesystem::file_size(dir / "free.qvf");
    WriteSmallMovie(dir / "exact.qvf", size);
    EXPECT_EQ(std::filesystem::file_size(dir / "exact.qvf"), size);
    try {
        WriteSmallMovie(dir / "over.qvf", size - 1);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // rfind from position 0 only matches at the start, so this is a prefix check on the
        // message.
        EXPECT_EQ(std::string(e.what()).rfind("the movie would pass " + std::to_string(size - 1) + " bytes,", 0), 0u)
            << e.what();
    }
}

// When the sound's temporary file cannot be made, the movie's file is closed again: with one descriptor
// left free, the writer fails and that descriptor is free once more.
TEST(Writer, AFailedStartLeavesNoFileOpen) {
    // Lowers the descriptor limit, fills every free descriptor, then frees one. The writer can
    // open the movie's file with it but cannot make the sound's temporary file. Opening a
    // descriptor afterwards succeeds only if the writer closed the movie's file again.
    test::TempDir dir;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    int highest = 0;
    // fcntl with F_GETFD returns -1 for a descriptor that is not open. This finds the highest open
    // one below 4096.
    for (int fd = 0; fd < 4096; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    tight.rlim_cur = rlim_t(highest + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    // Opens /dev/null until open fails at the lowered limit.
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
    ASSERT_FALSE(filler.empty());
    close(filler.back());
    filler.pop_back();
    // The error is read only once descriptors are free again: the sanitizers' runtime may need one to
    // check the exception's type.
    std::exception_ptr failure;
    try {
        QvfWriterOptions options;
        options.Width = 256;
        options.Height = 16;
        QvfWriter writer(dir / "x.qvf", options);
    } catch (...) {
        failure = std::current_exception();
    }
    const int again = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (again >= 0) close(again);
    for (const int fd : filler) close(fd);
    // The old limit is restored before any gtest check runs.
    setrlimit(RLIMIT_NOFILE, &old);
    std::string error;
    try {
        // If the constructor did not throw, error stays empty and the prefix check below fails.
        if (failure) std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error.rfind("cannot make a temporary file for the sound: ", 0), 0u) << error;
    EXPECT_GE(again, 0) << "the movie's file was left open";
}

TEST(Writer, RefusesPictureSizesAReaderCannotTake) {
    test::TempDir dir;
    // Each of these sizes must make the constructor throw std::invalid_argument: width 320, height
    // 0 and height 193.
    for (auto [w, h] : {std::pair{320u, 100u}, {256u, 0u}, {256u, 193u}}) {
        QvfWriterOptions options;
        options.Width = w;
        options.Height = h;
        EXPECT_THROW(QvfWriter(dir / "x.qvf", options), std::invalid_argument) << w << "x" << h;
    }
}

}  // namespace
}  // namespace qvf
