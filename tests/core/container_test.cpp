// SPDX-License-Identifier: GPL-2.0-or-later
// The header reader and the info report, on headers built byte by byte.

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>

#include "container/info_report.h"
#include "container/qvf_header.h"
#include "container/read_error.h"
#include "tests/support/temp_dir.h"

namespace qvf {
namespace {

using test::TempDir;
using test::WriteWholeFile;

// Writes v little-endian, low byte first, growing the buffer with zeros when it is too short; for
// example 0x11223344 at 4 puts 44 33 22 11 into bytes 4 to 7.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Fields a test may vary; every other header byte is fixed by MakeHeader. The default rate word
// has 0xFF in its top byte and 30 << 16 = 0x1E0000 below it, which the reader gives as 30.0 frames
// a second.
struct HeaderFields {
    const char* magic = "QVF1";
    uint32_t rateWordQvf0 = 0;  // bytes 28..31
    uint32_t seekOffset = 0x1111, seekSize = 0x2222;  // bytes 28..35 in QVF1/2
    uint32_t rateWord = 0xFF000000u | (30u << 16);    // bytes 36..39 in QVF1/2
    uint32_t frameCount = 300, width = 256, height = 192, sampleRate = 32000;
    uint32_t audioFrameLength = 2000, audioFrameCount = 2700;
    std::array<uint8_t, 4> audioId = {'Q', 'A', 'C', '0'};
};

// Header at 0, video section info at 64, audio section info at 96.
std::vector<uint8_t> MakeHeader(const HeaderFields& f) {
    // The image is 128 bytes long, so the reader reports a file size of 128 unless a test cuts or
    // grows the bytes.
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), f.magic, 4);
    Put32(b, 4, 64);       // VideoOffset
    Put32(b, 8, 123456);   // VideoSize
    Put32(b, 12, 5000);    // VideoSeekOffset
    Put32(b, 16, 1200);    // VideoSeekSize
    Put32(b, 20, 96);      // AudioOffset
    Put32(b, 24, 7654321); // AudioSize
    // Only QVF0 puts the rate word at byte 28. Filler in 32 to 39 shows that the reader ignores
    // those bytes for QVF0 and leaves both audio seek fields at 0.
    if (std::string(f.magic) == "QVF0") {
        Put32(b, 28, f.rateWordQvf0);
        Put32(b, 32, 0xDEADBEEF);  // whatever bytes 32..39 hold
        Put32(b, 36, 0xFEEDFACE);
    } else {
        Put32(b, 28, f.seekOffset);
        Put32(b, 32, f.seekSize);
        Put32(b, 36, f.rateWord);
    }
    Put32(b, 64, f.frameCount);
    Put32(b, 68, f.width);
    Put32(b, 72, f.height);
    Put32(b, 76, f.sampleRate);
    std::memcpy(b.data() + 96, f.audioId.data(), 4);
    // Channels, bits and rate of the audio section, which the report prints as
    // "32000Hz,8bits,2chs".
    Put32(b, 100, 2);
    Put32(b, 104, 8);
    Put32(b, 108, 32000);
    Put32(b, 112, f.audioFrameLength);
    Put32(b, 116, f.audioFrameCount);
    return b;
}

// Each test gets its own TempDir. Write uses the same default name each time, so a loop that
// writes a header per case overwrites one file.
class ContainerTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::vector<uint8_t>& bytes, const std::string& name = "movie.qvf") {
        auto path = dir_ / name;
        WriteWholeFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(ContainerTest, Qvf0TakesTheRateWordAtByte28AndHasNoAudioSeekTable) {
    HeaderFields f;
    f.magic = "QVF0";
    f.rateWordQvf0 = 0xFF000000u | (24u << 16);
    TQvfInfo info;
    uint32_t size = 0;
    ASSERT_EQ(ReadQvfInfo(Write(MakeHeader(f)), info, size), kMagicQvf0);
    EXPECT_EQ(info.FrameRate, 24.0);
    EXPECT_EQ(info.AudioSeekOffset, 0u);
    EXPECT_EQ(info.AudioSeekSize, 0u);
    EXPECT_EQ(size, 128u);
}

TEST_F(ContainerTest, Qvf1TakesTheAudioSeekPairThenTheRateWord) {
    HeaderFields f;
    // 15.5 * 65536 = 1015808 exactly, so comparing FrameRate with 15.5 for equality is exact.
    f.rateWord = 0xFF000000u | uint32_t(15.5 * 65536);
    TQvfInfo info;
    uint32_t size = 0;
    ASSERT_EQ(ReadQvfInfo(Write(MakeHeader(f)), info, size), kMagicQvf1);
    EXPECT_EQ(info.AudioSeekOffset, 0x1111u);
    EXPECT_EQ(info.AudioSeekSize, 0x2222u);
    EXPECT_EQ(info.FrameRate, 15.5);
    EXPECT_EQ(info.VideoOffset, 64u);
    EXPECT_EQ(info.FrameCount, 300u);
    EXPECT_EQ(info.Height, 192u);
    EXPECT_EQ(info.AudioId, MagicWord('Q', 'A', 'C', '0'));
    EXPECT_EQ(info.AudioFrameCount, 2700u);
}

TEST_F(ContainerTest, RateWordWithoutTheStatedMarkGivesNoRate) {
    // Each word keeps 30 in the rate bits, but its top byte is 0x00, 0xFE or 0x7F rather than
    // 0xFF, so the reader must give a rate of 0.
    for (uint32_t word : {0x001E0000u, 0xFE1E0000u, 0x7F1E0000u}) {
        HeaderFields f;
        f.rateWord = word;
        TQvfInfo info;
        uint32_t size = 0;
        ReadQvfInfo(Write(MakeHeader(f)), info, size);
        EXPECT_EQ(info.FrameRate, 0.0) << std::hex << word;
    }
}

TEST_F(ContainerTest, ForeignFileReturnsZeroLeavesRecordUntouchedAndGivesSize) {
    // "xxxx" matches no magic. The reader returns 0 and leaves the preset FrameCount of 42 alone,
    // but still reports the file's 77 bytes.
    std::vector<uint8_t> bytes(77, 'x');
    TQvfInfo info;
    info.FrameCount = 42;
    uint32_t size = 0;
    EXPECT_EQ(ReadQvfInfo(Write(bytes), info, size), 0u);
    EXPECT_EQ(info.FrameCount, 42u);
    EXPECT_EQ(size, 77u);
}

TEST_F(ContainerTest, FileShorterThanAMagicIsNotQvf) {
    TQvfInfo info;
    // Preset to 9 so the test shows that the size is overwritten with the two bytes actually
    // there.
    uint32_t size = 9;
    EXPECT_EQ(ReadQvfInfo(Write({'Q', 'V'}), info, size), 0u);
    EXPECT_EQ(size, 2u);
    // An empty file gives the foreign-file text, not a ReadError.
    EXPECT_EQ(BuildQvfInfoText(Write({})), "Error. no QVF file.");
}

TEST_F(ContainerTest, ReadErrorsNameFileOffsetAndField) {
    struct Case {
        const char* name;
        size_t keep;            // bytes of the header file kept
        uint32_t videoOffset;   // 0 = as built
        uint64_t offset;
        const char* field;
    } cases[] = {
        {"cut inside the header", 20, 0, 20, "AudioOffset"},
        {"video offset past the end", 128, 5000, 5000, "FrameCount"},
        {"cut inside the audio info", 110, 0, 108, "AudioRate"},
    };
    // Case 1 keeps 20 bytes, so the read of AudioOffset at 20 to 23 fails. Case 2 points the video
    // info at 5000 in a 128-byte file, so FrameCount is read past the end. Case 3 keeps 110 bytes,
    // so AudioRate at 108 to 111 is cut.
    for (const auto& c : cases) {
        auto bytes = MakeHeader({});
        if (c.videoOffset) Put32(bytes, 4, c.videoOffset);
        bytes.resize(c.keep);
        const auto path = Write(bytes);
        TQvfInfo info;
        uint32_t size = 0;
        try {
            ReadQvfInfo(path, info, size);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.file(), path) << c.name;
            EXPECT_EQ(e.offset(), c.offset) << c.name;
            EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << c.name;
        }
        // Checked after both the catch and ADD_FAILURE, so the size must be set whether or not the
        // read throws.
        EXPECT_EQ(size, c.keep) << c.name << ": the size is set before the failure";
    }
}

// From the cases: samples a frame = length * count / frames, and the rate is truncate(sampleRate /
// that + 0.49), raised to 1 when it comes out at 0. For example, 32000 Hz at 1000 samples a frame
// gives 32.49, which truncates to 32.
TEST(DerivedFrameRate, RoundsWith049AndNeverGivesZero) {
    struct Case {
        uint32_t sampleRate, frameLength, frameCount, frames;
        int32_t expected;
    } cases[] = {
        {250, 20, 10, 10, 12},          // 12.5 + 0.49 truncates to 12
        {32000, 2000, 160, 10, 1},      // 32000 samples per frame: rate 1.49 -> 1
        {32000, 0, 160, 10, 1},         // no audio
        {32000, 2000, 0, 10, 1},
        {32000, 1000, 30, 30, 32},      // 1000 samples per frame
        {0, 1000, 30, 30, 1},           // sample rate 0: rate 0.49 -> 0 -> 1
        {32000, 1000, 30, 0, 1},        // no frames
        {30000, 1000, 1, 1, 30},
    };
    for (const auto& c : cases) {
        TQvfInfo info;
        info.SampleRate = c.sampleRate;
        info.AudioFrameLength = c.frameLength;
        info.AudioFrameCount = c.frameCount;
        info.FrameCount = c.frames;
        EXPECT_EQ(DerivedFrameRate(info), c.expected)
            << c.sampleRate << " " << c.frameLength << " " << c.frameCount << " " << c.frames;
    }
}

// 90061 s is 25 h 1 min 1 s; hours do not wrap at 24.
TEST(FormatTotalTime, HoursUnpaddedMinutesAndSecondsTwoDigits) {
    struct Case {
        int32_t seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"}, {168, "0:02:48"}, {3600, "1:00:00"}, {3599, "0:59:59"}, {90061, "25:01:01"}};
    for (const auto& c : cases) EXPECT_EQ(FormatTotalTime(c.seconds), c.text);
}

// The C locale defines no grouping, so these results pin the comma fallback, up to the largest
// uint32 value.
TEST(FormatGrouped, UsesCommaWhereTheLocaleHasNoSeparator) {
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(FormatGrouped(0), "0");
    EXPECT_EQ(FormatGrouped(999), "999");
    EXPECT_EQ(FormatGrouped(4096), "4,096");
    EXPECT_EQ(FormatGrouped(1234567), "1,234,567");
    EXPECT_EQ(FormatGrouped(4294967295u), "4,294,967,295");
}

class InfoReportTest : public ContainerTest {
protected:
    // Sets the locale before each report test, since the number grouping in the text depends on
    // it.
    void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(InfoReportTest, FullReportOfAQvf1File) {
    HeaderFields f;
    f.audioFrameLength = 2000;
    // 2000 * 2700 = 5,400,000 samples. At 32000 Hz that is 168.75 s, which the report truncates to
    // 0:02:48.
    f.audioFrameCount = 2700;  // 5,400,000 samples at 32 kHz: 168 s
    const auto path = Write(MakeHeader(f), "clip.qvf");
    // AudioSeekTableData prints 0x1111 and 0x2222 in decimal. FPS has three decimals because it
    // comes from the rate word. Every line, the last included, ends in CRLF.
    const std::string expected =
        "QVFFilename=clip.qvf\r\n"
        "FileSize=128byte\r\n"
        "\r\n"
        "HeaderID:QVF1\r\n"
        "VideoData=64 -> 123,456byte\r\n"
        "VideoSeekTableData=5,000 -> 1,200byte\r\n"
        "AudioData=96 -> 7,654,321byte\r\n"
        "AudioSeekTableData=4,369 -> 8,738byte\r\n"
        "\r\n"
        "VideoInfo\r\n"
        "FrameCount=300Frames\r\n"
        "ScreenSize=(256x192)Pixels\r\n"
        "SampleRate=32000Hz\r\n"
        "\r\n"
        "AudioInfo\r\n"
        "HeaderID:QAC0\r\n"
        "Attribute=32000Hz,8bits,2chs\r\n"
        "FrameLength=2000Samples\r\n"
        "FramesCount=2700Frames\r\n"
        "\r\n"
        "ExtendInfo\r\n"
        "TotalSamples=5,400,000Samples\r\n"
        "TotalTime=0:02:48\r\n"
        "FPS=30.000frames/sec\r\n";
    EXPECT_EQ(BuildQvfInfoText(path), expected);
}

// When the rate word carries no rate (QVF0 with 0, or QVF2 with 0), the FPS line falls back to the
// derived integer and prints no decimals. A QVF0 file has no audio seek pair, so its line shows 0
// -> 0.
TEST_F(InfoReportTest, VersionSpecificLines) {
    struct Case {
        const char* magic;
        uint32_t rateWordQvf0;
        uint32_t rateWord;
        const char* line4;
        const char* line8;
        const char* line24;
    } cases[] = {
        {"QVF0", 0, 0, "HeaderID:QVF0", "AudioSeekTableData=0 -> 0byte", "FPS=2frames/sec"},
        {"QVF0", 0xFF000000u | (24u << 16), 0, "HeaderID:QVF0", "AudioSeekTableData=0 -> 0byte",
         "FPS=24.000frames/sec"},
        {"QVF2", 0, 0xFF000000u | uint32_t(12.5 * 65536), "HeaderID:QVF2", "AudioSeekTableData=4,369 -> 8,738byte",
         "FPS=12.500frames/sec"},
        {"QVF2", 0, 0x00000000u, "HeaderID:QVF2", "AudioSeekTableData=4,369 -> 8,738byte", "FPS=2frames/sec"},
    };
    for (const auto& c : cases) {
        HeaderFields f;
        f.magic = c.magic;
        f.rateWordQvf0 = c.rateWordQvf0;
        f.rateWord = c.rateWord;
        // 5,400,000 samples over 300 frames: 18,000 samples a frame at 32 kHz derives 1.78 + 0.49, so 2.
        const std::string text = BuildQvfInfoText(Write(MakeHeader(f)));
        std::vector<std::string> lines;
        // ASSERT_NE requires every line, the last included, to end in CRLF; the count of 24 then
        // fixes the layout.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), 24u) << c.magic;
        EXPECT_EQ(lines[3], c.line4);
        EXPECT_EQ(lines[7], c.line8);
        EXPECT_EQ(lines[23], c.line24);
    }
}

// The audio id is printed as its four raw bytes, NUL bytes included. The "s" literals keep
// embedded zeros in the expected strings.
TEST_F(InfoReportTest, AudioIdKeepsEveryByteZerosIncluded) {
    using namespace std::string_literals;
    const struct {
        std::array<uint8_t, 4> id;
        std::string line16;
    } cases[] = {
        {{'A', 0, 'C', 0}, "HeaderID:A\0C\0"s},
        {{0, 0, 0, 0}, "HeaderID:\0\0\0\0"s},
        {{0, 'Q', 'A', 'C'}, "HeaderID:\0QAC"s},
        {{'Q', 'A', 'C', '0'}, "HeaderID:QAC0"s},
    };
    for (const auto& c : cases) {
        HeaderFields f;
        f.audioId = c.id;
        const std::string text = BuildQvfInfoText(Write(MakeHeader(f)));
        // The search is bounded by the AudioInfo and Attribute lines, so the id must fill the
        // whole line between them.
        EXPECT_NE(text.find("\r\nAudioInfo\r\n" + c.line16 + "\r\nAttribute="), std::string::npos) << c.line16;
    }
}

TEST_F(InfoReportTest, NoAudioAndZeroSampleRate) {
    struct Case {
        uint32_t frameLength, frameCount, sampleRate;
        const char* samples;
        const char* time;
    } cases[] = {
        {0, 100, 32000, "TotalSamples=0Samples", "TotalTime=0:00:00"},
        {100, 0, 32000, "TotalSamples=0Samples", "TotalTime=0:00:00"},
        {2000, 2700, 0, "TotalSamples=5,400,000Samples", "TotalTime=0:00:00"},
        {1800, 2000, 1000, "TotalSamples=3,600,000Samples", "TotalTime=1:00:00"},
    };
    for (const auto& c : cases) {
        HeaderFields f;
        // The rate word is cleared in every case. In the last case 1800 * 2000 = 3,600,000 samples
        // at 1000 Hz gives 3600 s, or 1:00:00. A sample rate of 0 gives a time of 0:00:00 rather
        // than a failure.
        f.rateWord = 0;
        f.audioFrameLength = c.frameLength;
        f.audioFrameCount = c.frameCount;
        f.sampleRate = c.sampleRate;
        const std::string text = BuildQvfInfoText(Write(MakeHeader(f)));
        EXPECT_NE(text.find(std::string(c.samples) + "\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string(c.time) + "\r\n"), std::string::npos) << text;
    }
}

TEST_F(InfoReportTest, MissingAndForeignFiles) {
    // A missing file and a RIFF file each give their own fixed text instead of throwing.
    EXPECT_EQ(BuildQvfInfoText(dir_ / "nothing-here.qvf"), "file not found.");
    EXPECT_EQ(BuildQvfInfoText(Write({'R', 'I', 'F', 'F', 0, 0, 0, 0})), "Error. no QVF file.");
}

TEST_F(InfoReportTest, TruncatedFileFailsWithTheReadError) {
    auto bytes = MakeHeader({});
    // Cutting at 30 ends inside the QVF1 audio seek pair at 28 to 35. The ReadError passes out of
    // BuildQvfInfoText and is not turned into report text.
    bytes.resize(30);
    EXPECT_THROW(BuildQvfInfoText(Write(bytes)), ReadError);
}

// Every header here is 128 bytes, so even one frame, or 1000 audio blocks, cannot fit in the file.
// A 4294967295 frame count must be refused too. Picture size matters only when there are frames to
// draw.
TEST_F(ContainerTest, MovieLimitsRefuseCountsTheFileCannotHold) {
    struct Case {
        const char* name;
        uint32_t frameCount, audioFrameCount, width, height;
        bool ok;
    } cases[] = {
        {"empty movie", 0, 0, 0, 0, true},
        {"frames beyond the file", 1, 0, 256, 192, false},
        {"blocks beyond the file", 0, 1000, 256, 192, false},
        {"huge frame count", 0xFFFFFFFFu, 0, 256, 192, false},
        {"width other than 256", 0, 0, 320, 192, true},  // no frames: nothing to draw
    };
    for (const auto& c : cases) {
        HeaderFields f;
        f.frameCount = c.frameCount;
        f.audioFrameCount = c.audioFrameCount;
        f.width = c.width;
        f.height = c.height;
        const auto path = Write(MakeHeader(f));
        TQvfInfo info;
        uint32_t size = 0;
        ASSERT_NE(ReadQvfInfo(path, info, size), 0u);
        if (c.ok) {
            EXPECT_NO_THROW(CheckMovieLimits(path, info, size)) << c.name;
        } else {
            EXPECT_THROW(CheckMovieLimits(path, info, size), ReadError) << c.name;
        }
    }
}

TEST_F(ContainerTest, MovieLimitsRefusePictureSizesThePlaneCannotHold) {
    // With a 1 MiB file and one frame, a width other than 256, a height of 0 or a height over 192
    // is refused, and so is 128x96.
    for (auto [w, h] : {std::pair{320u, 192u}, {256u, 0u}, {256u, 193u}, {128u, 96u}}) {
        TQvfInfo info;
        info.FrameCount = 1;
        info.Width = w;
        info.Height = h;
        EXPECT_THROW(CheckMovieLimits("m.qvf", info, 1u << 20), ReadError) << w << "x" << h;
    }
    TQvfInfo good;
    good.FrameCount = 1;
    good.Width = 256;
    // 256 x 1 is the smallest picture that is accepted.
    good.Height = 1;
    EXPECT_NO_THROW(CheckMovieLimits("m.qvf", good, 1u << 20));
}

}  // namespace
}  // namespace qvf
