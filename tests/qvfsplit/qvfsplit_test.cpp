// SPDX-License-Identifier: GPL-2.0-or-later
// The qvfsplit window driven as the user meets it: start-up, the whole run on movies of every version,
// Cancel (button and Esc) at the run's message points, the edge cases of the outputs, and failures of the
// input and the outputs.

#include <gtest/gtest.h>


#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <memory>
#include <sstream>

#include "apps/qvfsplit/main_win.h"
#include "container/info_report.h"
#include "platform/shell/scripted_prompts.h"
#include "split/split_job.h"
#include "tests/qvfsplit/tool_test_support.h"
#include "tests/support/file_drops.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;
using qvfsplit::TMain;
using Kind = platform::ScriptedPrompts::Shown::Kind;

class QvfSplitWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // Creates the window as the program does, lets `prepare` hook into it, shows it and waits until the
    // run has ended the program or stopped on a failure.
    std::unique_ptr<TMain> Run(const fs::path& argument, const std::function<void(TMain&)>& prepare = {}) {
        auto window = std::make_unique<TMain>(argument, &report);
        if (prepare) prepare(*window);
        window->show();
        EXPECT_TRUE(WaitUntil([&] {
            return window->state() == TMain::State::Ended || window->state() == TMain::State::Stopped;
        }));
        return window;
    }

    fs::path Movie(const std::string& name = "clip.qvf") const { return dir / name; }

    TempDir dir;
    platform::ScriptedPrompts prompts;
    std::ostringstream report;  // what the program prints on standard output
};

struct VersionCase {
    const char* Name;
    uint32_t Magic;
    Qvf2FrameMode Mode;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.Name; }

class QvfSplitVersions : public QvfSplitWindow, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(QvfSplitVersions, WritesEveryOutputOfTheMovie) {
    // 70 frames and 40 blocks pass the message points of both passes; the sample clock differs from the
    // audio section's rate, and the WAV file must follow the clock.
    MovieSpec spec = SmallMovie(GetParam().Magic, 70, 40, 512, 192);
    spec.Options.FrameMode = GetParam().Mode;
    spec.Options.SampleRate = 22050;
    spec.Options.AudioRate = 32768;
    const MovieContents contents = MakeTestMovie(Movie(), spec);

    auto window = Run(Movie());

    EXPECT_EQ(window->state(), TMain::State::Ended);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(window->windowTitle().toStdString(), "qvfsplit.exe for QVF0/1/2");
    EXPECT_EQ(window->AudioPrg->value(), window->AudioPrg->maximum());
    EXPECT_EQ(window->AudioPrg->maximum(), 40);
    EXPECT_EQ(window->VideoPrg->value(), window->VideoPrg->maximum());
    EXPECT_EQ(window->VideoPrg->maximum(), 70);
    ExpectSplitOutputs(Movie(), contents, 22050);
    // The window vanishes with the run; one line on standard output says where the files went.
    EXPECT_EQ(report.str(), (dir / "clip_qvf_png").string() +
                                ": 140 files (70 frames); clip_info.txt and clip_qvf.wav beside it\n");
    if (GetParam().Mode == Qvf2FrameMode::Raw && GetParam().Magic == kMagicQvf2) {
        EXPECT_EQ(fs::file_size(dir / "clip_qvf_png" / "clip_000000.lzs"), 256u * 192u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, QvfSplitVersions,
                         ::testing::Values(VersionCase{"Qvf0", kMagicQvf0, Qvf2FrameMode::WordLz},
                                           VersionCase{"Qvf1", kMagicQvf1, Qvf2FrameMode::WordLz},
                                           VersionCase{"Qvf2WordLz", kMagicQvf2, Qvf2FrameMode::WordLz},
                                           VersionCase{"Qvf2Raw", kMagicQvf2, Qvf2FrameMode::Raw}),
                         [](const auto& info) { return std::string(info.param.Name); });

// How the user presses Cancel: the button, or Esc on the window. The press is queued while the run works
// and reaches the window at the run's next message point.
enum class Press { Button, Escape };

void QueuePress(TMain& window, Press press) {
    if (press == Press::Button) {
        QMetaObject::invokeMethod(window.BitBtn1, [button = window.BitBtn1] { button->click(); }, Qt::QueuedConnection);
    } else {
        QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
}

// Queues a press when the bar reaches `position`: the press is then handled at that message point, as one
// made while the blocks or frames before it were being written.
void PressAt(TMain& window, QProgressBar* bar, int position, Press press) {
    QObject::connect(bar, &QProgressBar::valueChanged, &window, [&window, position, press, done = false](int v) mutable {
        if (!done && v == position) {
            done = true;
            QueuePress(window, press);
        }
    });
}

class QvfSplitCancel : public QvfSplitWindow, public ::testing::WithParamInterface<Press> {};

TEST_P(QvfSplitCancel, DuringTheSoundPassKeepsAValidWavAndWritesNoFrame) {
    const MovieContents contents = MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 10, 100, 64));

    // Pressed while block 40 is being written, the press takes effect at block 48.
    auto window = Run(Movie(), [&](TMain& w) { PressAt(w, w.AudioPrg, 48, GetParam()); });

    EXPECT_EQ(window->state(), TMain::State::Ended);
    const SplitOutputs out = SplitOutputsFor(Movie());
    EXPECT_EQ(ReadWholeFile(out.Wave), ExpectedWav(32768, contents.Left, contents.Right, 48 * 64));
    EXPECT_TRUE(fs::exists(out.InfoText));
    EXPECT_TRUE(fs::is_directory(out.FrameFolder));
    EXPECT_TRUE(FolderListing(out.FrameFolder).empty());
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_P(QvfSplitCancel, DuringTheFramePassKeepsTheFramesWritten) {
    const MovieContents contents = MakeTestMovie(Movie(), SmallMovie(kMagicQvf2, 130, 4, 256, 8));

    auto window = Run(Movie(), [&](TMain& w) { PressAt(w, w.VideoPrg, 64, GetParam()); });

    EXPECT_EQ(window->state(), TMain::State::Ended);
    const SplitOutputs out = SplitOutputsFor(Movie());
    EXPECT_EQ(ReadWholeFile(out.Wave), ExpectedWav(32768, contents.Left, contents.Right, contents.Left.size()));
    const auto files = FolderListing(out.FrameFolder);
    ASSERT_EQ(files.size(), 2u * 64u);
    EXPECT_EQ(files.back(), "clip_000063.png");
    EXPECT_EQ(report.str(), out.FrameFolder.string() +
                                ": 128 files (cancelled, 64 frames); clip_info.txt and clip_qvf.wav beside it\n");
}

INSTANTIATE_TEST_SUITE_P(ButtonAndEscape, QvfSplitCancel, ::testing::Values(Press::Button, Press::Escape),
                         [](const auto& info) { return info.param == Press::Button ? "Button" : "Escape"; });

TEST_F(QvfSplitWindow, EmptySectionsGiveAnEmptyWavOrAnEmptyFolder) {
    struct Case {
        const char* Name;
        uint32_t Frames, Blocks;
    };
    for (const Case c : {Case{"no sound", 3, 0}, Case{"no frames", 0, 3}, Case{"neither", 0, 0}}) {
        SCOPED_TRACE(c.Name);
        const fs::path movie = dir / (std::string(c.Name) + ".qvf");
        const MovieContents contents = MakeTestMovie(movie, SmallMovie(kMagicQvf1, c.Frames, c.Blocks));
        auto window = Run(movie);
        EXPECT_EQ(window->state(), TMain::State::Ended);
        const SplitOutputs out = SplitOutputsFor(movie);
        EXPECT_EQ(fs::file_size(out.Wave), 44u + 2u * c.Blocks * 256u);
        ExpectSplitOutputs(movie, contents, 32768);
    }
}

TEST_F(QvfSplitWindow, BaseNameIsTheNameWithoutItsLastExtension) {
    MakeTestMovie(Movie("clip.final.qvf"), SmallMovie(kMagicQvf0, 2, 1));
    Run(Movie("clip.final.qvf"));
    EXPECT_EQ(FolderListing(dir.path()),
              (std::vector<std::string>{"clip.final.qvf", "clip.final_info.txt", "clip.final_qvf.wav",
                                        "clip.final_qvf_png"}));
    EXPECT_EQ(FolderListing(dir / "clip.final_qvf_png"),
              (std::vector<std::string>{"clip.final_000000.lzs", "clip.final_000000.png", "clip.final_000001.lzs",
                                        "clip.final_000001.png"}));
}

TEST_F(QvfSplitWindow, RunningAgainOverwritesEveryOutput) {
    MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 6, 12));
    Run(Movie());
    // A different, shorter movie under the same name: every output must now be its own.
    MovieSpec second = SmallMovie(kMagicQvf2, 6, 3);
    second.Seed = 7;
    const MovieContents contents = MakeTestMovie(Movie(), second);
    Run(Movie());
    ExpectSplitOutputs(Movie(), contents, 32768);
}

TEST_F(QvfSplitWindow, SoundBlocksLongerThanTheClassicBufferAreSplit) {
    // 5000 samples per block is more than the classic 4096-sample arrays; the run sizes its buffers from
    // the file instead.
    const MovieContents contents = MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 2, 3, 5000));
    auto window = Run(Movie());
    EXPECT_EQ(window->state(), TMain::State::Ended);
    ExpectSplitOutputs(Movie(), contents, 32768);
}

TEST_F(QvfSplitWindow, FileThatIsNotQvfIsRefusedAndNothingIsWritten) {
    WriteWholeFile(Movie(), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    auto window = Run(Movie());
    EXPECT_EQ(window->state(), TMain::State::Ended);
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{"対応していないバージョンです。"});
    EXPECT_EQ(FolderListing(dir.path()), std::vector<std::string>{"clip.qvf"});
    EXPECT_EQ(report.str(), "");
}

TEST_F(QvfSplitWindow, WithoutAnExistingArgumentTheOpenDialogChooses) {
    const MovieContents contents = MakeTestMovie(Movie(), SmallMovie(kMagicQvf2, 3, 2));
    for (const fs::path& argument : {fs::path(), dir / "missing.qvf"}) {
        SCOPED_TRACE(argument.string());
        platform::ScriptedPrompts script;
        script.QueueFile(Movie());
        auto window = Run(argument);
        ASSERT_EQ(script.CountOf(Kind::OpenDialog), 1);
        EXPECT_EQ(script.shown()[0].Text, "QV-Film File (*.qvf)|*.qvf");
        EXPECT_EQ(script.shown()[0].DefaultExtension, "qvf");
        EXPECT_EQ(window->state(), TMain::State::Ended);
        ExpectSplitOutputs(Movie(), contents, 32768);
    }
}

TEST_F(QvfSplitWindow, CancelledDialogEndsWithoutAMessage) {
    auto window = Run(fs::path());
    EXPECT_EQ(window->state(), TMain::State::Ended);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(prompts.CountOf(Kind::OpenDialog), 1);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(FolderListing(dir.path()), std::vector<std::string>{});
}

// Failures stop the run with the error box; the window stays open with what was written, and Cancel then
// ends the program.
struct FailureCase {
    const char* Name;
    // Damages the movie or blocks an output; returns what the error box must say.
    std::function<std::vector<std::string>(const fs::path& movie, const SplitOutputs& out)> Provoke;
    uint32_t BlocksWritten;  // blocks the WAV file must hold, with a header that says so
    uint32_t FramesWritten;  // frames whose .png file must be there
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class QvfSplitFailures : public QvfSplitWindow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(QvfSplitFailures, StopWithTheErrorBoxAndKeepWhatWasWritten) {
    const MovieContents contents = MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 6, 40, 128));
    const SplitOutputs out = SplitOutputsFor(Movie());
    const std::vector<std::string> said = GetParam().Provoke(Movie(), out);

    auto window = Run(Movie());

    ASSERT_EQ(window->state(), TMain::State::Stopped);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts.Errors().size(), 1u);
    for (const std::string& part : said) {
        EXPECT_NE(prompts.Errors()[0].find(part), std::string::npos) << prompts.Errors()[0];
    }
    EXPECT_TRUE(fs::exists(out.InfoText));
    if (GetParam().BlocksWritten != ~0u) {
        EXPECT_EQ(ReadWholeFile(out.Wave),
                  ExpectedWav(32768, contents.Left, contents.Right, GetParam().BlocksWritten * 128u));
    }
    for (uint32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(fs::is_regular_file(FrameFileName(out, n, "png")), n < GetParam().FramesWritten) << "frame " << n;
    }

    window->BitBtn1->click();
    EXPECT_EQ(window->state(), TMain::State::Ended);
    EXPECT_FALSE(window->isVisible());
}

// Closing the window ends the program whatever the window is doing: before the run starts (nothing is
// then split), after a failure has stopped it, and during the run (which stops at its next message point).
TEST_F(QvfSplitWindow, ClosingTheWindowEndsTheProgramInEveryState) {
    enum class When { BeforeTheRun, AfterAFailure, DuringTheRun };
    for (When when : {When::BeforeTheRun, When::AfterAFailure, When::DuringTheRun}) {
        MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 6, 40, 128));
        const SplitOutputs out = SplitOutputsFor(Movie());
        fs::remove(out.InfoText);
        if (when == When::AfterAFailure) fs::create_directories(out.Wave);
        auto window = std::make_unique<TMain>(Movie());
        QTimer closeWhileRunning;  // fires at the run's first message point
        if (when == When::DuringTheRun) {
            QObject::connect(&closeWhileRunning, &QTimer::timeout, window.get(), [&] {
                if (window->state() == TMain::State::Running) window->close();
            });
            closeWhileRunning.start(0);
        }
        window->show();
        if (when == When::BeforeTheRun) QTimer::singleShot(0, window.get(), [&] { window->close(); });
        if (when == When::AfterAFailure) {
            ASSERT_TRUE(WaitUntil([&] { return window->state() == TMain::State::Stopped; }));
            QTimer::singleShot(0, window.get(), [&] { window->close(); });
        }
        QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // the program would keep running

        EXPECT_EQ(QCoreApplication::exec(), 0) << int(when);
        EXPECT_EQ(window->state(), TMain::State::Ended) << int(when);
        EXPECT_FALSE(window->isVisible()) << int(when);
        EXPECT_EQ(fs::exists(out.InfoText), when != When::BeforeTheRun) << int(when);
        fs::remove_all(out.Wave);
    }
}

// The offset of audio block `index`'s byte count, walking the records from the section start.
uint64_t AudioBlockOffset(const fs::path& movie, uint32_t index) {
    const auto bytes = ReadWholeFile(movie);
    uint64_t p = uint64_t(WordAt(bytes, 20)) + 24;
    for (uint32_t i = 0; i < index; ++i) p += 4 + WordAt(bytes, p);
    return p;
}

uint64_t FrameRecordOffset(const fs::path& movie, uint32_t index) {
    const auto bytes = ReadWholeFile(movie);
    uint64_t p = uint64_t(WordAt(bytes, 4)) + 16;
    for (uint32_t i = 0; i < index; ++i) p += 4 + WordAt(bytes, p);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    InputAndOutput, QvfSplitFailures,
    ::testing::Values(
        FailureCase{"WavCannotBeCreated",
                    [](const fs::path&, const SplitOutputs& out) {
                        fs::create_directories(out.Wave);  // a folder where the file should go
                        return std::vector<std::string>{out.Wave.string()};
                    },
                    ~0u, 0},
        FailureCase{"FrameFolderCannotBeCreated",
                    [](const fs::path&, const SplitOutputs& out) {
                        WriteWholeFile(out.FrameFolder, {1});
                        return std::vector<std::string>{out.FrameFolder.string()};
                    },
                    ~0u, 0},
        FailureCase{"PictureCannotBeWritten",
                    [](const fs::path&, const SplitOutputs& out) {
                        fs::create_directories(FrameFileName(out, 3, "png"));
                        return std::vector<std::string>{FrameFileName(out, 3, "png").string()};
                    },
                    40, 3},
        FailureCase{"SoundEndsInsideABlock",
                    [](const fs::path& movie, const SplitOutputs&) {
                        const uint64_t at = AudioBlockOffset(movie, 20);
                        fs::resize_file(movie, at + 6);
                        return std::vector<std::string>{movie.string(), "audio block 20",
                                                        "(at byte offset " + std::to_string(at) + ")"};
                    },
                    20, 0},
        FailureCase{"NegativeRecordLength",
                    [](const fs::path& movie, const SplitOutputs&) {
                        const uint64_t at = FrameRecordOffset(movie, 2);
                        PatchWord(movie, at, 0xFFFFFFFFu);
                        return std::vector<std::string>{
                            movie.string(), "frame 2: RecordLength -1 is negative (at byte offset " +
                                                std::to_string(at) + ")"};
                    },
                    40, 2},
        FailureCase{"SoundTooLongForAWavFile",
                    [](const fs::path& movie, const SplitOutputs&) {
                        // 40 blocks of 2^26 samples: 5 GiB of sound from a damaged header, refused up front.
                        PatchWord(movie, WordAt(ReadWholeFile(movie), 20) + 16, 1u << 26);
                        return std::vector<std::string>{movie.string(), "more than a WAV file can hold"};
                    },
                    ~0u, 0},
        FailureCase{"PictureSizeNotSplittable",
                    [](const fs::path& movie, const SplitOutputs&) {
                        PatchWord(movie, WordAt(ReadWholeFile(movie), 4) + 4, 320);
                        return std::vector<std::string>{movie.string(), "320x32"};
                    },
                    40, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// A movie dropped on the window while no split runs (after a failure) is split as if the program had
// been started with it; during the run and before it the window takes no drop.
TEST_F(QvfSplitWindow, ADroppedMovieIsSplitAfterAFailure) {
    MakeTestMovie(Movie(), SmallMovie(kMagicQvf1, 6, 40, 128));
    MakeTestMovie(Movie("other.qvf"), SmallMovie(kMagicQvf2, 5, 10, 128));
    fs::create_directories(SplitOutputsFor(Movie()).Wave);  // the first run fails on its WAV file
    auto window = std::make_unique<TMain>(Movie());
    EXPECT_FALSE(DragOver(window.get(), {Movie("other.qvf")}));  // before the run
    window->show();
    ASSERT_TRUE(WaitUntil([&] { return window->state() == TMain::State::Stopped; }));

    EXPECT_FALSE(DragOver(window.get(), {Movie("other.qvf"), Movie()}));  // two files
    EXPECT_FALSE(DragOver(window.get(), {Movie("missing.qvf")}));
    ASSERT_TRUE(DropOn(window.get(), {Movie("other.qvf")}));
    ASSERT_TRUE(WaitUntil([&] { return window->state() == TMain::State::Ended; }));
    const SplitOutputs other = SplitOutputsFor(Movie("other.qvf"));
    EXPECT_TRUE(fs::exists(other.InfoText));
    for (uint32_t n = 0; n < 5; ++n) EXPECT_TRUE(fs::is_regular_file(FrameFileName(other, n, "png"))) << n;
    EXPECT_EQ(prompts.Errors().size(), 1u);  // only the first run's
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace qvf::test
