// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/main_win.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <chrono>
#include <thread>

#include "apps/qvfshow/info_win.h"
#include "codecs/movie_readers.h"
#include "container/info_report.h"
#include "container/read_error.h"
#include "platform/shell/scripted_prompts.h"
#include "tests/qvfshow/player_test_support.h"
#include "tests/qvfshow/window_test_support.h"
#include "tests/support/file_drops.h"
#include "tests/support/movie_factory.h"
#include "tests/support/temp_dir.h"

namespace qvfshow {
namespace {

using platform::ScriptedPrompts;
using test::DueOffset;
using test::EnsureApplication;
using test::ShowsPicture;

// Returns the file's bytes unchanged as a string, so line endings are compared as stored.
std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = qvf::test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Writes the text's bytes as they are; CRLF in the text stays CRLF in the file.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    qvf::test::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Each test gets its own temporary folder holding movie.qvf and qvfshow.ini, a manual clock,
// scripted prompts and a record of end codes in place of a real program exit.
class PlayerWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    // Remembers the shared halt count so TearDown can tell whether this test caused a halt.
    void SetUp() override { halts = test::HaltCount(); }
    void TearDown() override {
        // The window is destroyed first, so a halt raised while it shuts down still counts against
        // this test.
        window.reset();
        EXPECT_EQ(test::HaltCount(), halts);
        if (!errorsExpected) {
            // The message, and with it front(), is only evaluated when the expectation fails, that
            // is when Errors() is not empty.
            EXPECT_TRUE(prompts.Errors().empty()) << prompts.Errors().front();
        }
    }

    qvf::test::MovieContents MakeMovie(uint32_t frames = 8, uint32_t samplesPerFrame = 1024,
                                       uint32_t audioFrameLength = 2048) {
        qvf::test::MovieSpec spec;
        spec.FrameCount = frames;
        spec.SamplesPerFrame = samplesPerFrame;
        spec.Options.AudioFrameLength = audioFrameLength;
        // Four blocks of sound, e.g. 8192 samples for the default block of 2048.
        spec.AudioSamples = 4 * audioFrameLength;
        return qvf::test::MakeTestMovie(movie, spec);
    }

    // Creates the window with the movie as its first argument and runs the event loop until the opening is
    // done (playback started or the program asked to end).
    void Start(const std::filesystem::path& argument) {
        Create(argument);
        // RunUntil gives up after ten seconds, so the assertions that follow report a hang instead
        // of blocking.
        RunUntil([this] { return window->Playing() || !endCodes.empty(); });
    }
    // Creates and shows the window; its opening runs once the event loop does.
    void Create(const std::filesystem::path& argument) {
        TMainEnvironment environment;
        environment.FirstArgument = argument;
        environment.SettingsFile = settings;
        environment.Clock = &clock;
        // Ending the program is only recorded here; the tests then check the codes.
        environment.EndProgram = [this](int code) { endCodes.push_back(code); };
        window = std::make_unique<TMain>(std::move(environment));
        window->show();
    }

    template <typename F>
    void RunUntil(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Handles pending events for at most 10 ms per pass, then sleeps briefly so the loop
            // does not spin.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void ProcessEvents() {
        // Several passes, so that events posted while handling others are handled too.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // One timer event at the given tick.
    void EventAt(uint32_t tick) {
        clock.Set(tick);
        // Calls the timer handler directly, so frames advance only at the ticks a test chooses.
        window->IntervalTimerTimer();
    }

    qvf::test::TempDir dir;
    std::filesystem::path movie = dir / "movie.qvf";
    std::filesystem::path settings = dir / "qvfshow.ini";
    // Starts at tick 1000, the base of every expected StartTick below.
    platform::ManualTickClock clock{1000};
    ScriptedPrompts prompts;
    std::vector<int> endCodes;
    std::unique_ptr<TMain> window;
    int halts = 0;
    // Set by tests that provoke an error box on purpose, so TearDown does not fail them for it.
    bool errorsExpected = false;
};

TEST_F(PlayerWindowTest, ShowsEveryFrameInOrderNoneBeforeItsDueTimeThenClosesItself) {
    const auto contents = MakeMovie();
    Start(movie);
    ASSERT_TRUE(window->Playing());
    EXPECT_EQ(window->windowTitle().toStdString(), kMainCaption);
    // The clock starts one audio block (2048 samples at 32768 Hz: 62.5 ms) after the sound.
    EXPECT_EQ(window->StartTick(), 1000u + 62);
    EXPECT_TRUE(window->IntervalTimerEnabled());

    const uint32_t start = window->StartTick();
    for (uint32_t i = 0; i < 8; ++i) {
        // DueOffset finds the first millisecond at which the sample clock reaches the stamp: for
        // stamp 1024, 31 ms gives 1015 samples and 32 ms gives 1048, so frame 1 is due at start +
        // 32.
        const uint32_t due = start + DueOffset(contents.SampleStamps[i], 32768);
        EventAt(due - 1);
        EXPECT_EQ(window->FramesShown(), i) << "frame " << i << " shown before it was due";
        EventAt(due);
        ASSERT_EQ(window->FramesShown(), i + 1);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[i])) << "frame " << i;
        if (i == 0) {
            // At the first frame the sample counter still reads 0/0.
            EXPECT_EQ(window->CountersText(), " 1/8frames 0/0samples");
            // Alone in the bar, the counters show whole at the movie's width.
            EXPECT_EQ(window->CountersLabel()->text().toStdString(), window->CountersText());
        }
    }
    // The last frame is stamped 7 * 1024 = 7168 and is due at 219 ms, where the clock reads
    // trunc(219 * 32.768) = 7176, so the counters show 7176/7168.
    const auto lastClock = int64_t(std::trunc(DueOffset(7168, 32768) / 1000.0 * 32768));
    EXPECT_EQ(window->CountersText(), " 8/8frames " + std::to_string(lastClock) + "/7168samples");
    EXPECT_TRUE(endCodes.empty());
    EXPECT_TRUE(window->isVisible());
    EventAt(start + 100000);  // the first event after the last frame closes the window
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Info()->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), kCaptionClose);
    // After closing, the sound output holds no DDSD any more.
    EXPECT_EQ(window->PCMOut()->DDSD(), nullptr);
}

TEST_F(PlayerWindowTest, LateFramesAreShownOnePerEventWithoutSkipping) {
    const auto contents = MakeMovie();
    Start(movie);
    // 1000 ms is past the last frame's due time of 219 ms, yet only one frame is shown per event.
    EventAt(window->StartTick() + 1000);  // every frame is due
    for (uint32_t i = 1; i <= 8; ++i) {
        ASSERT_EQ(window->FramesShown(), i);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[i - 1])) << "frame " << i - 1;
        // The call after the last frame closes the window.
        window->IntervalTimerTimer();
    }
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(PlayerWindowTest, FramesWithTheSameStampAreShownAtConsecutiveEvents) {
    // With 0 samples per frame every stamp is 0, so all four frames are due at StartTick.
    MakeMovie(4, 0);
    Start(movie);
    for (uint32_t i = 1; i <= 4; ++i) {
        EventAt(window->StartTick());
        EXPECT_EQ(window->FramesShown(), i);
    }
}

TEST_F(PlayerWindowTest, StartTickAddsOneAudioBlock) {
    MakeMovie(2, 1024, 1024);  // 1024 samples at 32768 Hz: Trunc(31.25) ms
    Start(movie);
    EXPECT_EQ(window->StartTick(), 1000u + 31);
}

TEST_F(PlayerWindowTest, WithoutASoundDeviceTheMoviePlaysSilentlyOnTheSameClock) {
    const auto contents = MakeMovie(3);
    // The unknown driver leaves the player without a sound device; the driver is set back to dummy
    // at once for the tests that follow.
    platform::audio::SetAudioEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    Start(movie);
    platform::audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(window->Playing());
    // The DDSD exists but is not initialised.
    EXPECT_FALSE(window->PCMOut()->DDSD()->Initialized());
    // The clock still waits one block, as if sound were playing.
    EXPECT_EQ(window->StartTick(), 1000u + 62);
    for (uint32_t i = 0; i < 3; ++i) {
        EventAt(window->StartTick() + DueOffset(contents.SampleStamps[i], 32768));
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[i])) << "frame " << i;
    }
    window->IntervalTimerTimer();
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

// Rates of 1 to 99 Hz are movies the player takes but the sound device cannot play: they play as without a
// sound device instead of ending the program through the failed format call.
TEST_F(PlayerWindowTest, AMovieTooSlowForTheSoundDevicePlaysItsPicturesOnTheClock) {
    qvf::test::MovieSpec spec;
    spec.FrameCount = 3;
    // At 50 Hz, 5 samples per frame puts frames 0, 1 and 2 at 0, 100 and 200 ms after StartTick.
    spec.SamplesPerFrame = 5;
    spec.Options.SampleRate = 50;
    spec.Options.AudioRate = 50;
    spec.Options.AudioFrameLength = 16;
    spec.AudioSamples = 64;
    const auto contents = qvf::test::MakeTestMovie(movie, spec);
    Start(movie);
    ASSERT_TRUE(window->Playing());
    // No wave output is made for such a rate.
    EXPECT_EQ(window->PCMOut()->Wave(), nullptr);
    EXPECT_EQ(window->StartTick(), 1000u + 320);  // one block of 16 samples at 50 Hz
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t due = window->StartTick() + DueOffset(contents.SampleStamps[i], 50);
        EventAt(due - 1);
        EXPECT_EQ(window->FramesShown(), i);
        EventAt(due);
        ASSERT_EQ(window->FramesShown(), i + 1);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[i])) << "frame " << i;
    }
    window->IntervalTimerTimer();
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(PlayerWindowTest, AMovieWithoutFramesClosesAtTheFirstEvent) {
    MakeMovie(0);
    Start(movie);
    ASSERT_TRUE(window->Playing());
    EXPECT_TRUE(endCodes.empty());
    // Tick 1000 is before StartTick (1062), yet with no frames the first event already closes the
    // window.
    EventAt(1000);
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PlayerWindowTest, ClientAreaIsThePictureAndTheStatusBar) {
    const auto contents = MakeMovie();
    Start(movie);
    // The 256 x 192 picture with the status bar below it.
    EXPECT_EQ(window->size(), QSize(256, 192 + kStatusBarHeight));
    EXPECT_TRUE(window->StatusBar1()->isVisible());
    EXPECT_EQ(window->StatusBar1()->geometry(), QRect(0, 192, 256, kStatusBarHeight));
    EventAt(window->StartTick());
    // The window paints the last picture whenever asked to (here: into an image), status bar below it.
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(ShowsPicture(shot, contents.Pictures[0]));
}

TEST_F(PlayerWindowTest, WideningTheWindowWhilePlayingKeepsTheProportions) {
    const auto contents = MakeMovie();
    Start(movie);
    // The height asked for is not kept: the window holds the 4:3 proportions of its picture at the
    // new width, 512 wide giving 384 high.
    window->resize(512, 250);
    ProcessEvents();
    EXPECT_EQ(window->size(), QSize(512, 384 + kStatusBarHeight));
    EventAt(window->StartTick());
    EXPECT_EQ(window->DrawnPicture().size(), QSize(512, 384));
    // Each pixel is drawn as a 2 x 2 block.
    const QImage& drawn = window->DrawnPicture();
    const qvf::Picture& first = contents.Pictures[0];
    // Steps of 37 and 29 sample a spread of pixels rather than every one.
    for (int y = 0; y < 384; y += 37) {
        for (int x = 0; x < 512; x += 29) {
            // The picture stores three bytes per pixel in blue, green, red order, hence p[2] as
            // red; each drawn pixel maps back to (x / 2, y / 2).
            const uint8_t* p = first.Row(uint32_t(y / 2)) + (x / 2) * 3;
            // Only the colour bits are compared; the alpha byte is masked off.
            ASSERT_EQ(drawn.pixel(x, y) & 0xFFFFFF, qRgb(p[2], p[1], p[0]) & 0xFFFFFF) << x << "," << y;
        }
    }
    EXPECT_EQ(window->StatusBar1()->geometry(), QRect(0, 384, 512, kStatusBarHeight));
}

TEST_F(PlayerWindowTest, WhileOpeningTheWindowRefusesToClose) {
    MakeMovie();
    // Create alone does not run the event loop, so the opening has not started yet.
    Create(movie);
    EXPECT_FALSE(window->Playing());
    // While opening, the window refuses to close; closing the info window then only hides that.
    EXPECT_FALSE(window->close());
    window->Info()->show();
    window->Info()->close();
    EXPECT_FALSE(window->Info()->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(endCodes.empty());
}

TEST_F(PlayerWindowTest, InfoWindowSitsBelowThePlayerAndClosingItClosesThePlayer) {
    MakeMovie();
    Start(movie);
    TInfo* info = window->Info();
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle().toStdString(), kInfoCaption);
    const QRect frame = window->frameGeometry();
    // The info window's frame starts at the bottom-left corner of the player's frame.
    EXPECT_EQ(info->frameGeometry().topLeft(), QPoint(frame.left(), frame.top() + frame.height()));
    std::string report = qvf::BuildQvfInfoText(movie);
    // The report uses CRLF line ends; the memo's text is compared with plain LF.
    for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.replace(at, 2, "\n");
    EXPECT_EQ(info->QVFInfoMemo->toPlainText().toStdString(), report);
    // The memo is left editable.
    EXPECT_FALSE(info->QVFInfoMemo->isReadOnly());

    info->close();
    EXPECT_FALSE(info->isVisible());
    // Closing the info window ends the program with code 0 and hides the player.
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PlayerWindowTest, WithoutAnArgumentTheDialogIsShownAndCancellingEnds) {
    // An empty path and nothing queued in the prompts, so the open dialog is cancelled.
    Start({});
    EXPECT_EQ(endCodes, std::vector<int>{0});
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].kind, ScriptedPrompts::Shown::Kind::OpenDialog);
    EXPECT_EQ(prompts.shown()[0].Text, kOpenFilter);
    EXPECT_EQ(prompts.shown()[0].DefaultExtension, "qvf");
    EXPECT_FALSE(window->Playing());
}

TEST_F(PlayerWindowTest, AMissingFileArgumentShowsTheDialogAndPlaysWhatIsChosen) {
    MakeMovie();
    // The answer the open dialog will give.
    prompts.QueueFile(movie);
    Start(dir / "no such movie.qvf");
    EXPECT_EQ(prompts.CountOf(ScriptedPrompts::Shown::Kind::OpenDialog), 1);
    EXPECT_TRUE(window->Playing());
    EXPECT_EQ(window->FileName(), movie);
}

TEST_F(PlayerWindowTest, AnUnsupportedFileIsReportedAndEndsTheProgram) {
    // Starts like a header of an unknown version and is long enough to be read as one.
    WriteText(movie, "QVF9 is not a version this player knows, and the file goes on a little.");
    Start(movie);
    // The Part's text, the file, and why (the box itself opens in the middle of the screen).
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{std::string(kUnsupportedVersion) + "\r\n" + movie.string() +
                                                           "\r\nQVF0、QVF1、QVF2 のどの形式のムービーでもありません。"});
    // The box carries the main window's caption.
    EXPECT_EQ(prompts.shown().at(0).Caption, kMainCaption);
    EXPECT_EQ(endCodes, std::vector<int>{0});
    EXPECT_FALSE(window->Playing());
}

// A movie dropped on the window plays from its start in place of the one playing (paused or not), as if
// the program had been started with it; a file that is no movie leaves the one playing alone.
TEST_F(PlayerWindowTest, ADroppedMoviePlaysInPlaceOfTheCurrentOne) {
    MakeMovie();
    qvf::test::MovieSpec spec;
    spec.FrameCount = 5;
    spec.Options.Height = 96;
    spec.Options.AudioFrameLength = 1024;
    spec.AudioSamples = 4096;
    const auto other = qvf::test::MakeTestMovie(dir / "other.qvf", spec);
    // Long enough for a header to be read, but not a movie.
    WriteText(dir / "notes.txt", "not a movie, but long enough to hold a header's worth of bytes......");
    Start(movie);
    ASSERT_TRUE(window->Playing());
    // One event shows the first frame before the pause.
    EventAt(window->StartTick() + 100);
    window->TogglePause();
    ASSERT_TRUE(window->Paused());

    ASSERT_TRUE(qvf::test::DropOn(window.get(), {dir / "notes.txt"}));
    // The drop is handled through the event loop, so the test waits for its message.
    RunUntil([this] { return !prompts.Messages().empty(); });
    // A dropped file that is no movie gets only the version text, without the file name and reason
    // shown at start-up.
    EXPECT_EQ(prompts.Messages(), std::vector<std::string>{kUnsupportedVersion});
    EXPECT_EQ(window->FileName(), movie);
    EXPECT_TRUE(window->Paused());

    // Moves the clock so the new movie's StartTick can be told from the old one.
    clock.Set(5000);
    ASSERT_TRUE(qvf::test::DropOn(window.get(), {dir / "other.qvf"}));
    RunUntil([this] { return window->FileName() == dir / "other.qvf" && window->Playing(); });
    ASSERT_EQ(window->FileName(), dir / "other.qvf");
    EXPECT_FALSE(window->Paused());
    EXPECT_EQ(window->FramesShown(), 0u);
    // 1024 samples at 32768 Hz is 31.25 ms, truncated to 31.
    EXPECT_GE(window->StartTick(), 5000u + 31);  // the clock starts again, a block of 1024 samples late
    for (uint32_t i = 0; i < 5; ++i) EventAt(window->StartTick() + DueOffset(other.SampleStamps[i], 32768));
    EXPECT_EQ(window->FramesShown(), 5u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), other.Pictures[4]));
    // The window's height follows the new movie's 96-line picture.
    EXPECT_EQ(window->height(), 96 + window->StatusBar1()->height());
    EXPECT_TRUE(endCodes.empty());
    EventAt(window->StartTick() + 100000);  // untouched since the drop, it closes after its last frame
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(PlayerWindowTest, AMovieBeyondThePlayersLimitsIsRefusedBeforePlayback) {
    MakeMovie();
    qvf::TQvfInfo info;
    uint32_t size = 0;
    ASSERT_NE(qvf::ReadQvfInfo(movie, info, size), 0u);
    // 70000 Hz is beyond what the player accepts; the opening reports it and ends the program with
    // code 1.
    test::PatchWord(movie, uint64_t(info.VideoOffset) + 12, 70000);  // SampleRate
    Start(movie);
    ASSERT_EQ(prompts.Errors().size(), 1u);
    EXPECT_NE(prompts.Errors()[0].find("SampleRate 70000"), std::string::npos) << prompts.Errors()[0];
    EXPECT_EQ(endCodes, std::vector<int>{1});
    EXPECT_FALSE(window->Playing());
    // Set last, so if an earlier assertion fails, TearDown reports the error box as well.
    errorsExpected = true;
}

TEST_F(PlayerWindowTest, ADamagedFrameRecordStopsThePicturesButTheWindowStillCloses) {
    MakeMovie();
    qvf::TQvfInfo info;
    uint32_t size = 0;
    ASSERT_NE(qvf::ReadQvfInfo(movie, info, size), 0u);
    // A length of -1 in the first frame record.
    test::PatchWord(movie, uint64_t(info.VideoOffset) + 16, 0xFFFFFFFFu);  // RecordLength -1
    Start(movie);
    ASSERT_TRUE(window->Playing());
    clock.Set(window->StartTick());
    // The read error leaves the timer handler to the caller, and the timer is left disabled.
    EXPECT_THROW(window->IntervalTimerTimer(), qvf::ReadError);
    EXPECT_EQ(window->FramesShown(), 0u);
    EXPECT_FALSE(window->IntervalTimerEnabled());
    // After the failure the window accepts closing and ends with code 0.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(PlayerWindowTest, AJumpPastADamagedRecordStopsAtTheLastFrameBeforeItAndThePlayFailsThereAsBefore) {
    const auto contents = MakeMovie();
    qvf::TQvfInfo info;
    uint32_t size = 0;
    ASSERT_NE(qvf::ReadQvfInfo(movie, info, size), 0u);
    uint64_t frame5 = 0;
    {
        qvf::VideoFrameReader walker(movie, info);
        // Reading five frames leaves the stream at the start of the sixth record, whose length
        // word is patched below.
        for (int i = 0; i < 5; ++i) walker.ReadBodyAndCompose();
        frame5 = walker.stream().position();
    }
    // The walker's scope has ended; the sixth record's length becomes a positive value past the
    // end of the file.
    test::PatchWord(movie, frame5, 0x7FFFFFF0u);  // RecordLength past the end of the file
    Start(movie);
    EventAt(window->StartTick());
    // The jump stops at the last frame before the damaged record: five frames shown, the last one
    // Pictures[4].
    window->JumpBy(60);
    EXPECT_EQ(window->FramesShown(), 5u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[4]));
    // A tick far past the end makes the next event try the damaged record again.
    clock.Set(window->StartTick() + 100000);
    EXPECT_THROW(window->IntervalTimerTimer(), qvf::ReadError);
    // The failed read adds no frame.
    EXPECT_EQ(window->FramesShown(), 5u);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(endCodes, std::vector<int>{0});
}

TEST_F(PlayerWindowTest, FirstStartCreatesTheSettingsFileWithBothSwitchesOn) {
    MakeMovie();
    Start(movie);
    // The file is written with LF line ends and both switches as 1.
    EXPECT_EQ(ReadText(settings), "[global]\nShowInfomationWindow=1\nShowStatusBar=1\n");
    EXPECT_TRUE(window->Info()->isVisible());
    EXPECT_TRUE(window->StatusBar1()->isVisible());
}

TEST_F(PlayerWindowTest, StatusBarSwitchedOffGivesExactlyThePictureSize) {
    const auto contents = MakeMovie();
    // The comment line and the other section must survive with their CRLF line ends; 0x0 reads as
    // off.
    WriteText(settings, "; mine\r\n[other]\r\nkey=value\r\n[global]\r\nShowStatusBar=0\r\nShowInfomationWindow=0x0\r\n");
    Start(movie);
    EXPECT_FALSE(window->Settings().ShowStatusBar);
    EXPECT_FALSE(window->Settings().ShowInfomationWindow);
    // With the status bar off, the client area is exactly the 256 x 192 picture.
    EXPECT_EQ(window->size(), QSize(256, 192));
    EXPECT_FALSE(window->StatusBar1()->isVisible());
    EXPECT_FALSE(window->Info()->isVisible());
    EventAt(window->StartTick());
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), contents.Pictures[0]));
    window->resize(512, 100);
    ProcessEvents();
    // The 4:3 rule again, now without a bar: 512 wide gives 384 high.
    EXPECT_EQ(window->size(), QSize(512, 384));
    // Everything is kept as written except 0x0, which is written back as 0.
    EXPECT_EQ(ReadText(settings),
              "; mine\r\n[other]\r\nkey=value\r\n[global]\r\nShowStatusBar=0\r\nShowInfomationWindow=0\r\n");
}

TEST_F(PlayerWindowTest, ASwitchThatIsNotANumberReadsAsOnAndIsWrittenBackAsOne) {
    MakeMovie();
    // Text and an empty value both read as on.
    WriteText(settings, "[global]\nShowInfomationWindow=yes please\nShowStatusBar=\n");
    Start(movie);
    EXPECT_TRUE(window->Settings().ShowInfomationWindow);
    EXPECT_TRUE(window->Settings().ShowStatusBar);
    EXPECT_EQ(ReadText(settings), "[global]\nShowInfomationWindow=1\nShowStatusBar=1\n");
}

TEST_F(PlayerWindowTest, ASettingsFolderThatCannotBeWrittenIsNotReported) {
    MakeMovie();
    // The folder does not exist, so the settings file cannot be written there.
    settings = dir / "no such folder" / "qvfshow.ini";
    Start(movie);
    // Playing goes on with the defaults, and TearDown checks that no error box was shown.
    EXPECT_TRUE(window->Playing());
    EXPECT_TRUE(window->Settings().ShowStatusBar);
    EXPECT_FALSE(std::filesystem::exists(settings));
}

}  // namespace
}  // namespace qvfshow
