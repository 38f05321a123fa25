// SPDX-License-Identifier: GPL-2.0-or-later
// The qvf command line: what it prints and writes where it differs from the windows, its messages for files
// that are missing, not QVF or damaged, Ctrl-C during a split, and its exit statuses.

#include <gtest/gtest.h>

#include <QProcess>
#include <csignal>
#include <sstream>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/qvf_cli.h"
#include "container/info_report.h"
#include "split/split_job.h"
#include "tests/qvfsplit/tool_test_support.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;

// Runs the qvf command line in this process on `args` with a 60-column console; `hook` is handed
// to the console as OnMessagePoint, and `progressBar` decides whether the console counts as a
// terminal that gets a progress bar.
CliRun RunQvf(std::vector<std::string> args, const std::function<void(qvf::SplitPass, uint32_t)>& hook = {},
              bool progressBar = false) {
    return RunQvfInProcess(args, [&](qvfcli::CliIo& io) {
        io.ProgressBar = progressBar;
        io.Columns = 60;
        io.OnMessagePoint = hook;
    });
}

// The info text from BuildQvfInfoText is compared with what the command prints only after every
// '\r' is removed, so the command is expected to print the same report with no carriage returns.
std::string WithoutCarriageReturns(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets its own TempDir; P turns a name inside it into the full path string that the
// command line is given and that its messages repeat.
class QvfCli : public ::testing::Test {
protected:
    std::string P(const std::string& name) const { return (dir / name).string(); }
    TempDir dir;
};

TEST_F(QvfCli, InfoPrintsEachReportAndNamesEachFileItCannotReport) {
    MakeTestMovie(dir / "a.qvf", SmallMovie(kMagicQvf2, 2, 2));
    MakeTestMovie(dir / "b.qvf", SmallMovie(kMagicQvf0, 2, 2));
    WriteWholeFile(dir / "notes.txt", {'h', 'i', '!', '!', '!'});
    // Five bytes: a readable magic and one stray byte, so the header word read at byte offset 4
    // (VideoOffset, by the expected message) is cut short.
    WriteWholeFile(dir / "cut.qvf", {'Q', 'V', 'F', '1', 4});

    const CliRun good = RunQvf({"info", P("a.qvf"), P("b.qvf")});
    EXPECT_EQ(good.Status, qvfcli::kExitOk);
    // Two good files give their two reports joined by a single newline, and nothing on standard
    // error.
    EXPECT_EQ(good.Out, WithoutCarriageReturns(BuildQvfInfoText(dir / "a.qvf")) + "\n" +
                            WithoutCarriageReturns(BuildQvfInfoText(dir / "b.qvf")));
    EXPECT_EQ(good.Err, "");

    // The files that cannot be reported come before and after the good one: the good report must
    // still be printed, each failure must be named with its own reason, and the whole run must end
    // with kExitFailed.
    const CliRun mixed = RunQvf({"info", P("missing.qvf"), P("notes.txt"), P("a.qvf"), P("cut.qvf")});
    EXPECT_EQ(mixed.Status, qvfcli::kExitFailed);
    EXPECT_EQ(mixed.Out, WithoutCarriageReturns(BuildQvfInfoText(dir / "a.qvf")));
    EXPECT_TRUE(Contains(mixed.Err, P("missing.qvf") + ": file not found\n")) << mixed.Err;
    EXPECT_TRUE(Contains(mixed.Err, P("notes.txt") + ": not a QVF file\n")) << mixed.Err;
    EXPECT_TRUE(Contains(mixed.Err, P("cut.qvf") + ": unexpected end of file while reading the header (VideoOffset) "
                                                   "(at byte offset 4)"))
        << mixed.Err;
}

TEST_F(QvfCli, SplitWritesWhatTheWindowWrites) {
    // SmallMovie takes the magic, the frame count and the audio block count, as the summary lines
    // below show (70 frames, 20 audio blocks).
    const MovieContents a = MakeTestMovie(dir / "a.qvf", SmallMovie(kMagicQvf1, 70, 20));
    const MovieContents b = MakeTestMovie(dir / "b.b.qvf", SmallMovie(kMagicQvf2, 3, 3));
    const CliRun run = RunQvf({"split", P("a.qvf"), P("b.b.qvf")});
    EXPECT_EQ(run.Status, qvfcli::kExitOk) << run.Err;
    EXPECT_EQ(run.Out, P("a.qvf") + ": 70 frames, 20 audio blocks\n" + P("b.b.qvf") + ": 3 frames, 3 audio blocks\n");
    // Without a terminal the progress bar is off, so standard error stays empty on success.
    EXPECT_EQ(run.Err, "");  // no terminal, no progress bar
    ExpectSplitOutputs(dir / "a.qvf", a, 32768);
    ExpectSplitOutputs(dir / "b.b.qvf", b, 32768);
}

TEST_F(QvfCli, SplitDrawsAProgressBarOnATerminal) {
    MakeTestMovie(dir / "a.qvf", SmallMovie(kMagicQvf1, 70, 20));
    const CliRun run = RunQvf({"split", P("a.qvf")}, {}, true);
    EXPECT_EQ(run.Status, qvfcli::kExitOk);
    // The sound bar reaches 20/20 but the frames bar is only expected to have shown 64 of 70, so
    // the last redraw before the file ends need not show the full count.
    EXPECT_TRUE(Contains(run.Err, "a.qvf sound  [")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "] 20/20")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "a.qvf frames [")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "] 64/70")) << run.Err;
    // The bar is wiped when the file is done, so the summary starts a clean line.
    EXPECT_EQ(run.Err.back(), '\r');
}

TEST_F(QvfCli, CtrlCActsAsCancelAndStopsTheBatch) {
    // The fourth argument is the samples per audio block: after 48 blocks the wave holds 48 * 64
    // samples.
    const MovieContents a = MakeTestMovie(dir / "a.qvf", SmallMovie(kMagicQvf1, 10, 100, 64));
    MakeTestMovie(dir / "b.qvf", SmallMovie(kMagicQvf1, 2, 2));

    // Ctrl-C while block 40 is written: the run sees it at block 48.
    const CliRun run = RunQvf({"split", P("a.qvf"), P("b.qvf")}, [](qvf::SplitPass pass, uint32_t position) {
        // The hook is called at message points of the split; raising SIGINT at sound block 48
        // stands for Ctrl-C during the sound pass.
        if (pass == qvf::SplitPass::Sound && position == 48) std::raise(SIGINT);
    });

    EXPECT_EQ(run.Status, qvfcli::kExitInterrupted);
    EXPECT_TRUE(Contains(run.Err, P("a.qvf") + ": interrupted after 48 audio blocks and 0 frames")) << run.Err;
    const SplitOutputs out = SplitOutputsFor(dir / "a.qvf");
    EXPECT_EQ(ReadWholeFile(out.Wave), ExpectedWav(32768, a.Left, a.Right, 48 * 64));
    // The frames pass never started, so the frame folder is empty while the wave holds what was
    // written before the interrupt.
    EXPECT_TRUE(FolderListing(out.FrameFolder).empty());
    // b.qvf came after the interrupted file and must not have been touched, which shows that
    // Ctrl-C ends the whole batch rather than one file.
    EXPECT_FALSE(fs::exists(dir / "b_info.txt"));
}

TEST_F(QvfCli, SplitGoesOnAfterAFileItCannotSplit) {
    WriteWholeFile(dir / "notes.qvf", {'n', 'o', 'p', 'e', '!'});
    const MovieContents b = MakeTestMovie(dir / "b.qvf", SmallMovie(kMagicQvf0, 2, 2));
    MakeTestMovie(dir / "c.qvf", SmallMovie(kMagicQvf0, 2, 2));
    // A folder with the sound file's name makes creating c's wave fail while c.qvf itself is a
    // valid movie.
    fs::create_directories(dir / "c_qvf.wav");  // the sound file cannot be created

    // Three failing files come first; b.qvf, named last, must still be split completely.
    const CliRun run = RunQvf({"split", P("missing.qvf"), P("notes.qvf"), P("c.qvf"), P("b.qvf")});

    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    EXPECT_TRUE(Contains(run.Err, P("missing.qvf") + ": file not found\n")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, P("notes.qvf") + ": not a QVF file\n")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, P("c.qvf") + ": " + P("c_qvf.wav") + ": cannot create the file")) << run.Err;
    // A file that is not QVF leaves no info file behind.
    EXPECT_FALSE(fs::exists(dir / "notes_info.txt"));
    ExpectSplitOutputs(dir / "b.qvf", b, 32768);
}

TEST_F(QvfCli, SplitWritesEverythingButFailsWhenTheBlocksContradictAudioFrameLength) {
    const struct {
        uint32_t Length;
        const char* Said;
    } cases[] = {{0, "AudioFrameLength 0, but 10 of the 10 audio blocks hold sound: all of it is dropped"},
                 {100000, "AudioFrameLength 100000 is more than the blocks hold"}};
    for (const auto& c : cases) {
        const fs::path movie = dir / ("m" + std::to_string(c.Length) + ".qvf");
        MakeTestMovie(movie, SmallMovie(kMagicQvf1, 6, 10));
        // The word at byte 20 is where the audio section starts; AudioFrameLength sits 16 bytes
        // into it, which is also where the message places the problem.
        const uint32_t audio = WordAt(ReadWholeFile(movie), 20);
        PatchWord(movie, audio + 16, c.Length);

        const CliRun run = RunQvf({"split", movie.string()});

        EXPECT_EQ(run.Status, qvfcli::kExitFailed) << c.Length;
        EXPECT_TRUE(Contains(run.Err, movie.string() + ": " + c.Said)) << run.Err;
        EXPECT_TRUE(Contains(run.Err, "(at byte offset " + std::to_string(audio + 16) + ")\n")) << run.Err;
        const SplitOutputs out = SplitOutputsFor(movie);
        // The wave is still written in full: 44 bytes plus 2 bytes for each of Length samples in
        // each of the 10 blocks, so 44 for a length of 0 and 2000044 for 100000.
        EXPECT_EQ(fs::file_size(out.Wave), 44u + 2u * c.Length * 10) << c.Length;
        // The frames are written too, even though the run fails.
        EXPECT_EQ(FolderListing(out.FrameFolder).size(), 12u) << c.Length;
    }
}

// Damages for `qvf check`: what the messages must say.
struct CheckCase {
    // Name gives the test its name; Damage changes the movie and returns the parts standard error
    // must hold, an empty list meaning the check must pass; Summary is the text after "path: " on
    // standard output.
    const char* Name;
    std::function<std::vector<std::string>(const fs::path& movie)> Damage;
    const char* Summary;
};
// gtest prints a parameter through PrintTo, so a failing case shows its Name rather than raw
// bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

class QvfCliCheck : public QvfCli, public ::testing::WithParamInterface<CheckCase> {};

uint64_t RecordOffset(const fs::path& movie, bool audio, uint32_t index) {
    const auto bytes = ReadWholeFile(movie);
    // Frame records start 16 bytes past the word at byte 4, audio records 24 bytes past the word
    // at byte 20; each record is a 4-byte length followed by that many bytes.
    uint64_t p = audio ? uint64_t(WordAt(bytes, 20)) + 24 : uint64_t(WordAt(bytes, 4)) + 16;
    // Skips `index` records: for index 2 the result is start + (4 + length0) + (4 + length1).
    for (uint32_t i = 0; i < index; ++i) p += 4 + WordAt(bytes, p);
    return p;
}

// Makes the last frame record (or audio record) `extra` bytes longer, moving what follows it and the
// header's words that point past it, so that only that block has bytes left over.
void GrowLastRecord(const fs::path& movie, bool audio, uint32_t extra) {
    auto bytes = ReadWholeFile(movie);
    // The record count is the first word of the video section, or the word 20 bytes into the audio
    // section.
    const uint32_t count = audio ? WordAt(bytes, WordAt(bytes, 20) + 20) : WordAt(bytes, WordAt(bytes, 4));
    const uint64_t last = RecordOffset(movie, audio, count - 1);
    const uint64_t end = last + 4 + WordAt(bytes, last);
    // The new bytes go right after the last record, so every record before it keeps its offset.
    bytes.insert(bytes.begin() + long(end), extra, 0x5A);
    const auto add = [&](uint64_t at, uint32_t n) {
        const uint32_t v = WordAt(bytes, at) + n;
        // Writes the word back little-endian, the same byte order WordAt reads.
        for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(v >> (8 * k));
    };
    add(last, extra);
    add(audio ? 24 : 8, extra);  // AudioSize or VideoSize
    for (uint64_t pointer : audio ? std::vector<uint64_t>{28} : std::vector<uint64_t>{12, 20, 28}) {
        add(pointer, extra);  // the seek tables and the audio section that follow
    }
    WriteWholeFile(movie, bytes);
}

// Each damage is applied to a fresh 6-frame, 10-block movie, and the check must report it with the
// byte offset where it lies.
TEST_P(QvfCliCheck, ReportsEachProblemWithItsPlace) {
    const fs::path movie = dir / "m.qvf";
    MakeTestMovie(movie, SmallMovie(kMagicQvf1, 6, 10));
    const std::vector<std::string> said = GetParam().Damage(movie);
    const CliRun run = RunQvf({"check", movie.string()});
    if (said.empty()) {
        EXPECT_EQ(run.Status, qvfcli::kExitOk);
        EXPECT_EQ(run.Err, "");
    } else {
        EXPECT_EQ(run.Status, qvfcli::kExitFailed);
        for (const std::string& part : said) EXPECT_TRUE(Contains(run.Err, part)) << run.Err;
        // No problem may be reported as an audio block disagreeing with a declared size.
        EXPECT_FALSE(Contains(run.Err, "audio block") && Contains(run.Err, "declared size")) << run.Err;
    }
    // The one-line summary goes to standard output whether or not problems were found.
    EXPECT_EQ(run.Out, movie.string() + ": " + GetParam().Summary + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Damages, QvfCliCheck,
    ::testing::Values(
        CheckCase{"SoundMovie", [](const fs::path&) { return std::vector<std::string>{}; },
                  "ok (6 frames, 10 audio blocks)"},
        CheckCase{"BlocksDeclaringTooMuch",
                  [](const fs::path& movie) {
                      // Frames 1 and 4 declare more bytes than the 256x32 plane holds; the walk goes on.
                      const uint64_t f1 = RecordOffset(movie, false, 1), f4 = RecordOffset(movie, false, 4);
                      // The word 8 + 512 bytes into the frame record carries the block's declared
                      // byte count in its upper 24 bits; 9000 is more than the 8192 bytes of a
                      // 256x32 plane.
                      PatchWord(movie, f1 + 4 + 4 + 512, 0x10 | (9000u << 8));
                      PatchWord(movie, f4 + 4 + 4 + 512, 0x10 | (9000u << 8));
                      return std::vector<std::string>{
                          movie.string() + ": frame 1: the block declares more bytes than the picture holds "
                                           "(at byte offset " + std::to_string(f1) + ")\n",
                          "frame 4: the block declares more bytes than the picture holds (at byte offset " +
                              std::to_string(f4) + ")\n"};
                  },
                  "2 problems (6 frames, 10 audio blocks checked)"},
        CheckCase{"RecordLengthTooSmall",
                  [](const fs::path& movie) {
                      const uint64_t f3 = RecordOffset(movie, false, 3);
                      // With a RecordLength of 100 the walk of the video section stops at frame 3,
                      // so only 3 frames are counted as checked.
                      PatchWord(movie, f3, 100);
                      return std::vector<std::string>{"frame 3: RecordLength 100 is smaller than",
                                                      "(at byte offset " + std::to_string(f3) + ")"};
                  },
                  "1 problem (3 frames, 10 audio blocks checked)"},
        CheckCase{"SoundCutShort",
                  [](const fs::path& movie) {
                      const uint64_t b7 = RecordOffset(movie, true, 7);
                      // The file ends 5 bytes into audio block 7: its length word and one byte of
                      // data, so 7 blocks are checked.
                      fs::resize_file(movie, b7 + 5);
                      return std::vector<std::string>{"audio block 7: byte count",
                                                      "(at byte offset " + std::to_string(b7) + ")"};
                  },
                  "1 problem (6 frames, 7 audio blocks checked)"},
        CheckCase{"PictureSizeUnsupported",
                  [](const fs::path& movie) {
                      const uint32_t video = WordAt(ReadWholeFile(movie), 4);
                      // The word 8 bytes into the video section becomes 300, which the message
                      // shows as the picture's second dimension while placing the picture size at
                      // byte offset video + 4; no frame can then be checked.
                      PatchWord(movie, video + 8, 300);
                      return std::vector<std::string>{"picture size 256x300",
                                                      "(at byte offset " + std::to_string(video + 4) + ")"};
                  },
                  "1 problem (0 frames, 10 audio blocks checked)"},
        CheckCase{"BlockDeclaringLessThanThePlane",
                  [](const fs::path& movie) {
                      // The rest of the 256x32 plane would silently keep the previous picture.
                      const uint64_t block = RecordOffset(movie, false, 2) + 4 + 4 + 512;
                      // Declaring 1000 of the plane's 8192 bytes is reported once, for frame 2
                      // alone.
                      PatchWord(movie, block, 0x10 | (1000u << 8));
                      return std::vector<std::string>{
                          "frame 2: the block declares 1000 bytes for a plane of 8192: the rest of the picture "
                          "keeps the previous one (at byte offset " + std::to_string(block) + ")\n"};
                  },
                  "1 problem (6 frames, 10 audio blocks checked)"},
        CheckCase{"AudioFrameLengthZero",
                  [](const fs::path& movie) {
                      const uint32_t audio = WordAt(ReadWholeFile(movie), 20);
                      // A length of 0 while every block holds sound means none of the sound would
                      // be kept.
                      PatchWord(movie, audio + 16, 0);
                      return std::vector<std::string>{
                          "AudioFrameLength 0, but 10 of the 10 audio blocks hold sound: all of it is dropped (at "
                          "byte offset " + std::to_string(audio + 16) + ")\n"};
                  },
                  "1 problem (6 frames, 10 audio blocks checked)"},
        CheckCase{"AudioFrameLengthTheBlocksCannotHold",
                  [](const fs::path& movie) {
                      const uint32_t audio = WordAt(ReadWholeFile(movie), 20);
                      // A length of 100000 breaks two rules at the same offset: the 4096-sample
                      // limit and what the blocks' bits can hold.
                      PatchWord(movie, audio + 16, 100000);
                      const std::string at = " (at byte offset " + std::to_string(audio + 16) + ")\n";
                      return std::vector<std::string>{"AudioFrameLength 100000 is more than the 4096 samples",
                                                      "AudioFrameLength 100000 is more than the blocks hold: the bits "
                                                      "of every one of the 10 audio blocks run out before that many "
                                                      "samples" + at};
                  },
                  "2 problems (6 frames, 10 audio blocks checked)"},
        CheckCase{"SectionSizesThatDoNotMatchTheWalk",
                  [](const fs::path& movie) {
                      const auto bytes = ReadWholeFile(movie);
                      const uint32_t videoSize = WordAt(bytes, 8), audioSize = WordAt(bytes, 24);
                      // VideoSize is raised by 4 and AudioSize lowered by 1; each message gives
                      // the header's value and the size the walk of that section's records found.
                      PatchWord(movie, 8, videoSize + 4);
                      PatchWord(movie, 24, audioSize - 1);
                      return std::vector<std::string>{
                          "VideoSize " + std::to_string(videoSize + 4) + " does not match the " +
                              std::to_string(videoSize) + " bytes the section's records take (at byte offset 8)\n",
                          "AudioSize " + std::to_string(audioSize - 1) + " does not match the " +
                              std::to_string(audioSize) + " bytes the section's records take (at byte offset 24)\n"};
                  },
                  "2 problems (6 frames, 10 audio blocks checked)"},
        CheckCase{"StampsPastTheSoundAndGoingBack",
                  [](const fs::path& movie) {
                      // Frame 3 is due after the 2560 samples of sound; frame 4 then comes before it.
                      const uint64_t f3 = RecordOffset(movie, false, 3), f4 = RecordOffset(movie, false, 4);
                      // 0xFFFFFFF0 is 4294967280, past the 2560 samples of sound, and it also
                      // makes frame 4's stamp of 1024 lower than the one before it.
                      PatchWord(movie, f3 + 4, 0xFFFFFFF0);
                      return std::vector<std::string>{
                          "frame 3: SampleStamp 4294967280 lies after the end of the sound at sample 2560 (at byte "
                          "offset " + std::to_string(f3 + 4) + ")\n",
                          "frame 4: SampleStamp 1024 is lower than frame 3's 4294967280: the frame would be shown "
                          "out of turn (at byte offset " + std::to_string(f4 + 4) + ")\n"};
                  },
                  "2 problems (6 frames, 10 audio blocks checked)"},
        CheckCase{"StampGoingBack",
                  [](const fs::path& movie) {
                      const uint64_t f2 = RecordOffset(movie, false, 2);
                      // Only the stamp goes back here, so one problem is reported and all frames
                      // are still checked.
                      PatchWord(movie, f2 + 4, 100);
                      return std::vector<std::string>{"frame 2: SampleStamp 100 is lower than frame 1's 256",
                                                      "(at byte offset " + std::to_string(f2 + 4) + ")"};
                  },
                  "1 problem (6 frames, 10 audio blocks checked)"},
        CheckCase{"BytesLeftOverBeyondThePadding",
                  [](const fs::path& movie) {
                      // The last frame is frame 5 and the last audio block is block 9; both get 8
                      // extra bytes with the section sizes and following pointers moved to match.
                      GrowLastRecord(movie, false, 8);
                      GrowLastRecord(movie, true, 8);
                      // The sound block's own end lies anywhere in a 4-byte word: 5 to 8 bytes are beyond it.
                      return std::vector<std::string>{
                          "frame 5: 8 bytes left over after the block, beyond padding to a multiple of 4",
                          "audio block 9: ", " bytes left over after its last sample, beyond padding to a multiple "
                          "of 4"};
                  },
                  "2 problems (6 frames, 10 audio blocks checked)"},
        CheckCase{"SoundBitsRunningOut",
                  [](const fs::path& movie) {
                      // All ones: the first code's run of 1 bits takes the whole block.
                      const uint64_t b4 = RecordOffset(movie, true, 4);
                      auto bytes = ReadWholeFile(movie);
                      // The block's data after its length word is overwritten with 0xFF, keeping
                      // its length.
                      std::fill_n(bytes.begin() + long(b4) + 4, WordAt(bytes, b4), 0xFF);
                      WriteWholeFile(movie, bytes);
                      return std::vector<std::string>{"audio block 4: its bits run out before its 256 samples (at "
                                                      "byte offset " + std::to_string(b4) + ")\n"};
                  },
                  "1 problem (6 frames, 10 audio blocks checked)"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(QvfCli, CheckNamesBlocksBeyondTheClassicLimits) {
    const fs::path movie = dir / "long.qvf";
    // One frame, two audio blocks of 5000 samples each, on a QVF2 movie.
    MakeTestMovie(movie, SmallMovie(kMagicQvf2, 1, 2, 5000));
    const CliRun run = RunQvf({"check", movie.string()});
    EXPECT_EQ(run.Status, qvfcli::kExitFailed);
    // The 4096-sample limit is still reported for this movie, and it makes the check fail.
    EXPECT_TRUE(Contains(run.Err, "AudioFrameLength 5000 is more than the 4096 samples")) << run.Err;
}

TEST(QvfCliProgress, TheBarShowsTimesWhereTheLineHasRoomForThem) {
    // At 120 columns the line has room for the elapsed time, rate and time left; at 50 it does
    // not.
    for (const int columns : {120, 50}) {
        SCOPED_TRACE(columns);
        std::ostringstream err;
        std::ostringstream out;
        // The console writes to string streams, counts as a terminal and has `columns` columns.
        qvfcli::CliIo io{out, err, true, columns, {}, {}};
        {
            qvfcli::ProgressBar bar("a.qvf", io);
            bar.Show("frames", 0, 100);
            // The bar is destroyed at the end of the block, so its closing output is also part of
            // what is checked.
            bar.Show("frames", 40, 100, {200, 300});
        }
        const std::string drawn = err.str();
        // Before a rate can be measured the rate and the time left are dashes.
        EXPECT_EQ(Contains(drawn, "]   0/100 0:00 --/s --:-- left"), columns == 120) << drawn;
        EXPECT_TRUE(Contains(drawn, "a.qvf frames [####")) << drawn;
        // Every line fits the terminal, so that each redraw overwrites the one before.
        std::string line;
        // Redraws are separated by '\r'; each piece must be shorter than the width, or the
        // terminal would wrap it onto a new line that the next redraw cannot overwrite.
        for (std::istringstream lines(drawn); std::getline(lines, line, '\r');) EXPECT_LT(int(line.size()), columns);
    }
}

TEST(QvfCliProgress, ClockTexts) {
    // Fractions are dropped (59.9 gives 0:59), hours appear from 3600 on and are not capped at 99,
    // and negative times print as 0:00.
    const std::pair<double, const char*> cases[] = {{0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {3599, "59:59"},
                                                    {3600, "1:00:00"}, {360000, "100:00:00"}, {-5, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(qvfcli::ClockText(seconds), text) << seconds;
}

TEST_F(QvfCli, CommandLineMistakesAndHelp) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        // Only the start is compared (rfind at 0), so an empty Out accepts any output.
        const char* Out;  // start of what standard output must hold
        // An empty Err is contained in any text, so it accepts any standard error.
        const char* Err;  // part of what standard error must hold
    };
    // After "--", "--help" is taken as a file name, so it fails as a missing file rather than
    // printing help.
    const Case cases[] = {
        {{}, qvfcli::kExitUsage, "", "qvf: no command given"},
        {{"--help"}, qvfcli::kExitOk, "qvf: the QVF tools", ""},
        {{"--version"}, qvfcli::kExitOk, "qvf (QVF suite) ", ""},
        {{"info", "--help"}, qvfcli::kExitOk, "print the info report of each QVF file\nUsage: qvf info", ""},
        {{"split", "-h"}, qvfcli::kExitOk, "take each QVF file apart beside it", ""},
        {{"check", "--help", "x.qvf"}, qvfcli::kExitOk, "walk and decode every frame", ""},
        {{"play", "x.qvf"}, qvfcli::kExitUsage, "", "qvf: unknown command 'play'"},
        {{"info", "--fast", "x.qvf"}, qvfcli::kExitUsage, "", "qvf: The following argument was not expected: --fast"},
        {{"split"}, qvfcli::kExitUsage, "", "qvf: FILE is required"},
        {{"info", "--", "--help"}, qvfcli::kExitFailed, "", "--help: file not found"},
    };
    for (const Case& c : cases) {
        // The trace names the case by its first one or two arguments.
        SCOPED_TRACE(c.Args.empty() ? "(nothing)" : c.Args[0] + (c.Args.size() > 1 ? " " + c.Args[1] : ""));
        const CliRun run = RunQvf(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out.rfind(c.Out, 0), 0u) << run.Out;
        EXPECT_TRUE(Contains(run.Err, c.Err)) << run.Err;
    }
}

// Runs the built program as a separate process, so the statuses are the real exit codes: 0, 1 and
// 2 match kExitOk, kExitFailed and kExitUsage in the tests above.
TEST_F(QvfCli, TheProgramExitsWithTheCommandsStatus) {
    EnsureApplication();
    MakeTestMovie(dir / "a.qvf", SmallMovie(kMagicQvf2, 2, 2));
    WriteWholeFile(dir / "notes.txt", {'h', 'i', '!', '!', '!'});
    struct Case {
        QStringList Args;
        int Status;
        const char* Out;
        const char* Err;
    };
    const Case cases[] = {
        {{"check", QString::fromStdString(P("a.qvf"))}, 0, "ok (2 frames, 2 audio blocks)", ""},
        {{"info", QString::fromStdString(P("notes.txt"))}, 1, "", "notes.txt: not a QVF file"},
        {{}, 2, "", "qvf: no command given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QProcess process;
        process.start(QVF_CLI_BINARY, c.Args);
        // Waits at most 30 seconds; ASSERT ends this test at once if the program has not finished
        // by then.
        ASSERT_TRUE(process.waitForFinished(30000));
        // A normal exit rules out a crash that would otherwise show as an exit code.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.Status);
        EXPECT_TRUE(Contains(process.readAllStandardOutput().toStdString(), c.Out));
        EXPECT_TRUE(Contains(process.readAllStandardError().toStdString(), c.Err));
    }
}

}  // namespace
}  // namespace qvf::test
