// SPDX-License-Identifier: GPL-2.0-or-later
// The player's controls on the offscreen platform: the pictures paced by a clock the test drives, the sound
// played in real time by SDL's disk driver into a file, which must hold the movie's stream exactly: every
// sample once, in order, with silence only where the player stopped or restarted the stream.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QWheelEvent>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "apps/qvfshow/main_win.h"
#include "apps/qvfshow/info_win.h"
#include "apps/qvfshow/seek_bar.h"
#include "apps/qvfshow/settings.h"
#include "playback/player_layout.h"
#include "playback/picture_fit.h"
#include "playback/position_text.h"
#include "tests/qvfshow/player_test_support.h"
#include "tests/qvfshow/window_test_support.h"
#include "tests/support/movie_factory.h"
#include "tests/support/temp_dir.h"

namespace qvfshow {
namespace {

namespace audio = platform::audio;
using namespace std::chrono_literals;
using test::DueOffset;
using test::ShowsPicture;

constexpr uint32_t kRate = 32768;
// Blocks of 4096 samples: halves of 125 ms, which the notify thread refills in time even on a loaded machine.
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kBlockMs = 125;
constexpr size_t kHalfBytes = size_t(kBlock) * 4;

class PlayerControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }
    void SetUp() override {
        audio::SetAudioEnvironment("SDL_AUDIODRIVER", "disk");
        audio::SetAudioEnvironment("SDL_DISKAUDIOFILE", capture.string().c_str());
        halts = test::HaltCount();
    }
    void TearDown() override {
        window.reset();
        audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
        EXPECT_EQ(test::HaltCount(), halts);
    }

    // A movie of `frames` frames, one every `samplesPerFrame` samples, with noise for sound (every stretch
    // of it is unique) lasting `blocks` blocks.
    void MakeMovie(uint32_t frames, uint32_t samplesPerFrame, uint32_t blocks) {
        std::vector<uint8_t> left, right;
        test::NoisySound(blocks * kBlock, 17, left, right);
        info = test::WriteMovie(movie, left, right, kBlock, frames, samplesPerFrame, kRate);
        stream = test::SmoothedStream(left, right);
        play = qvf::test::PlayAllPictures(movie, info);
    }

    // A frame every 250 ms for 10 s, and 10 s of sound; playing, its first frame shown, every frame's place
    // known to the seeker.
    void StartTenSecondsAtTheFirstFrame() {
        MakeMovie(40, 8192, 80);
        Start();
        ASSERT_TRUE(window->Playing());
        window->Seeker()->WaitForWalk();
        EventAt(window->StartTick());
        ASSERT_EQ(window->FramesShown(), 1u);
    }

    void Start() {
        TMainEnvironment environment;
        environment.FirstArgument = movie;
        environment.SettingsFile = dir / "qvfshow.ini";
        environment.Clock = &clock;
        environment.EndProgram = [this](int code) { endCodes.push_back(code); };
        window = std::make_unique<TMain>(std::move(environment));
        window->show();
        RunUntil([this] { return window->Playing() || !endCodes.empty(); });
        ASSERT_TRUE(window->Playing());
    }

    template <typename F>
    void RunUntil(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(2ms);
        }
    }
    size_t CapturedBytes() {
        std::error_code ec;
        const auto size = std::filesystem::file_size(capture, ec);
        return ec ? 0 : size_t(size);
    }
    // Lets the sound play in real time until `bytes` more have been captured.
    void LetPlay(size_t bytes) {
        const size_t until = CapturedBytes() + bytes;
        RunUntil([&] { return CapturedBytes() >= until; });
    }
    void EventAt(uint32_t tick) {
        clock.Set(tick);
        window->IntervalTimerTimer();
    }
    void Key(Qt::Key key) { QTest::keyClick(window.get(), key); }
    // Closes the window, which stops the sound and closes the capture file.
    std::vector<uint8_t> CloseAndCapture() {
        window->close();
        EXPECT_EQ(endCodes, std::vector<int>{0});
        return qvf::test::ReadWholeFile(capture);
    }

    // Where the capture holds the stream from movie sample `sample` on, searching from `from`: the next
    // 16 KiB of the stream must be there, after a silent half at least (the restarted stream's first half).
    size_t FindResume(const std::vector<uint8_t>& captured, uint64_t sample, size_t from) {
        const auto first = stream.begin() + std::ptrdiff_t(sample * 4);
        const auto last = first + std::ptrdiff_t(std::min<size_t>(16384, stream.size() - sample * 4));
        const auto at = std::search(captured.begin() + std::ptrdiff_t(from), captured.end(), first, last);
        if (at == captured.end()) {
            ADD_FAILURE() << "the stream from sample " << sample << " is not in the capture";
            return captured.size();
        }
        const auto pos = size_t(at - captured.begin());
        EXPECT_GE(pos, kHalfBytes);
        EXPECT_TRUE(std::all_of(at - std::ptrdiff_t(kHalfBytes), at, [](uint8_t b) { return b == 0; }))
            << "no silent half before sample " << sample;
        return pos;
    }
    // How many bytes from `pos` on equal the stream from sample `sample` on.
    size_t MatchingBytes(const std::vector<uint8_t>& captured, size_t pos, uint64_t sample) {
        const size_t n = std::min(captured.size() - pos, stream.size() - sample * 4);
        const auto m = std::mismatch(captured.begin() + std::ptrdiff_t(pos), captured.begin() + std::ptrdiff_t(pos + n),
                                     stream.begin() + std::ptrdiff_t(sample * 4));
        return size_t(m.first - captured.begin()) - pos;
    }
    // Shows every frame that is due by `tick`, one per event, and checks each picture.
    void ShowFramesDueBy(uint32_t tick) {
        clock.Set(tick);
        for (uint32_t shown = window->FramesShown(); shown < info.FrameCount; ++shown) {
            window->IntervalTimerTimer();
            if (window->FramesShown() == shown) break;
            ASSERT_EQ(window->FramesShown(), shown + 1);
            ASSERT_TRUE(ShowsPicture(window->DrawnPicture(), play[shown])) << "frame " << shown;
        }
    }
    std::string PositionText() { return window->PositionLabel()->text().toStdString(); }

    qvf::test::TempDir dir;
    std::filesystem::path movie = dir / "movie.qvf";
    std::filesystem::path capture = dir / "capture.raw";
    qvf::TQvfInfo info;
    std::vector<uint8_t> stream;
    std::vector<qvf::Picture> play;
    platform::ManualTickClock clock{1000};
    std::vector<int> endCodes;
    std::unique_ptr<TMain> window;
    int halts = 0;
};

TEST_F(PlayerControlsTest, PlayedWithoutAKeyTheStreamAndFramesAreAsBeforeAndTheWindowCloses) {
    MakeMovie(8, 2048, 4);
    Start();
    EXPECT_EQ(window->StartTick(), 1000u + kBlockMs);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t due = window->StartTick() + DueOffset(i * 2048, kRate);
        EventAt(due - 1);
        ASSERT_EQ(window->FramesShown(), i);
        EventAt(due);
        ASSERT_EQ(window->FramesShown(), i + 1);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[i])) << "frame " << i;
    }
    // The second section stays hidden until a control is used: the counters keep the whole bar.
    EXPECT_FALSE(window->PositionLabel()->isVisible());
    LetPlay(stream.size() + 3 * kHalfBytes);
    EventAt(window->StartTick() + 100000);  // after the last frame the window closes itself
    EXPECT_EQ(endCodes, std::vector<int>{0});
    const auto captured = qvf::test::ReadWholeFile(capture);
    // One silent half, the whole stream without a gap, then silence.
    const size_t at = FindResume(captured, 0, 0);
    EXPECT_EQ(MatchingBytes(captured, at, 0), stream.size());
    EXPECT_TRUE(std::all_of(captured.begin(), captured.begin() + std::ptrdiff_t(at), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(captured.begin() + std::ptrdiff_t(at + stream.size()), captured.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(PlayerControlsTest, PauseFreezesPictureAndClockAndResumeContinuesTheSoundAndFramesInOrder) {
    MakeMovie(40, 2048, 22);  // 2.5 s of frames, 2.75 s of sound
    const auto started = std::chrono::steady_clock::now();
    Start();
    LetPlay(kHalfBytes + 3 * kBlock * 4);
    // The driven clock catches up with the real time the sound has played.
    ShowFramesDueBy(1000 + uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started).count()));
    const uint32_t shownBefore = window->FramesShown();
    ASSERT_GT(shownBefore, 0u);

    Key(Qt::Key_Space);
    ASSERT_TRUE(window->Paused());
    const uint64_t pausedAt = window->Position();
    EXPECT_GT(pausedAt, 0u);
    EXPECT_EQ(PositionText().rfind("一時停止 ", 0), 0u) << PositionText();
    EXPECT_TRUE(window->PositionLabel()->isVisible());
    const std::string counters = window->CountersText();
    // Frozen: no frame however late it gets, the position stays.
    EventAt(clock.TickCount() + 60000);
    EXPECT_EQ(window->FramesShown(), shownBefore);
    EXPECT_EQ(window->Position(), pausedAt);
    EXPECT_EQ(window->CountersText(), counters);
    LetPlay(2 * kHalfBytes);  // silence while paused

    clock.Set(200000);
    Key(Qt::Key_Space);
    ASSERT_FALSE(window->Paused());
    EXPECT_EQ(PositionText(), qvf::playback::PositionText(pausedAt, window->Length(), kRate,
                                                          qvf::playback::PlayerState::Playing));
    EXPECT_EQ(window->Length(), 22u * kBlock);  // the sound outlasts the last frame (stamped 39 * 2048)
    // The clock goes on from the paused sample once the restarted sound is heard, one block later.
    EXPECT_EQ(window->ClockBase(), pausedAt);
    EXPECT_EQ(window->StartTick(), 200000u + kBlockMs);
    const uint32_t start = window->StartTick();
    for (uint32_t i = shownBefore; i < 40; ++i) {
        const uint32_t stamp = i * 2048;
        const uint32_t due = start + (stamp > pausedAt ? DueOffset(uint32_t(stamp - pausedAt), kRate) : 0);
        if (stamp > pausedAt) {
            EventAt(due - 1);
            ASSERT_EQ(window->FramesShown(), i) << "frame " << i << " before its time";
        }
        EventAt(due);
        ASSERT_EQ(window->FramesShown(), i + 1);  // one frame per event: no burst, none skipped
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[i])) << "frame " << i;
    }
    LetPlay(stream.size() - pausedAt * 4 + 2 * kHalfBytes);
    // After a pause the window stays on the last frame.
    EventAt(clock.TickCount() + 1000);
    EXPECT_TRUE(endCodes.empty());
    EXPECT_TRUE(window->isVisible());

    const auto captured = CloseAndCapture();
    // The stream up to the paused sample, silence, then on from that very sample to the end.
    const size_t first = FindResume(captured, 0, 0);
    EXPECT_GE(MatchingBytes(captured, first, 0), pausedAt * 4);  // more only where the stream itself is 0
    const size_t resumed = FindResume(captured, pausedAt, first + pausedAt * 4);
    EXPECT_TRUE(std::all_of(captured.begin() + std::ptrdiff_t(first + pausedAt * 4),
                            captured.begin() + std::ptrdiff_t(resumed), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(MatchingBytes(captured, resumed, pausedAt), stream.size() - pausedAt * 4);
}

TEST_F(PlayerControlsTest, JumpsShowThePictureOfAFullPlayAndRestartTheSoundAtTheTarget) {
    StartTenSecondsAtTheFirstFrame();
    ASSERT_FALSE(HasFatalFailure());

    // Forward 5 s from the start: the frame stamped 163840 is on screen, the sound restarts there.
    Key(Qt::Key_Right);
    EXPECT_EQ(window->FramesShown(), 21u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[20]));
    EXPECT_EQ(window->CountersText(), " 21/40frames 163840/163840samples");
    EXPECT_EQ(window->ClockBase(), 163840u);
    LetPlay(4 * kHalfBytes);

    // Two seconds on, back 5 s: 229376 - 163840 = 65536, the ninth frame.
    const uint32_t base = window->StartTick();
    EventAt(base + 2000);
    EXPECT_EQ(window->Position(), 163840u + 65536u);
    Key(Qt::Key_Left);
    EXPECT_EQ(window->FramesShown(), 9u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[8]));
    EXPECT_EQ(window->ClockBase(), 65536u);
    // The frames go on from there on the restarted clock.
    EventAt(window->StartTick() + DueOffset(8192, kRate) - 1);
    EXPECT_EQ(window->FramesShown(), 9u);
    EventAt(window->StartTick() + DueOffset(8192, kRate));
    EXPECT_EQ(window->FramesShown(), 10u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[9]));
    LetPlay(4 * kHalfBytes);

    // Past the end: the last frame, the sound past its end (silence), and the window stays.
    Key(Qt::Key_Up);
    EXPECT_EQ(window->FramesShown(), 40u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[39]));
    EXPECT_EQ(window->ClockBase(), 80u * kBlock);
    LetPlay(4 * kHalfBytes);
    EventAt(window->StartTick() + 10);
    EventAt(window->StartTick() + 5000);
    EXPECT_TRUE(endCodes.empty());
    EXPECT_TRUE(window->isVisible());

    // Home: the first frame again.
    Key(Qt::Key_Home);
    EXPECT_EQ(window->FramesShown(), 1u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[0]));
    LetPlay(4 * kHalfBytes);

    const auto captured = CloseAndCapture();
    const size_t forward = FindResume(captured, 163840, 0);
    EXPECT_GE(MatchingBytes(captured, forward, 163840), 2 * kHalfBytes);
    const size_t back = FindResume(captured, 65536, forward);
    EXPECT_GE(MatchingBytes(captured, back, 65536), 2 * kHalfBytes);
    // After the jump past the end nothing sounds until Home restarts the stream from the first sample.
    const size_t home = FindResume(captured, 0, back);
    const size_t backEnd = back + MatchingBytes(captured, back, 65536);
    EXPECT_TRUE(std::all_of(captured.begin() + std::ptrdiff_t(backEnd), captured.begin() + std::ptrdiff_t(home),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_GE(home - backEnd, 3 * kHalfBytes);
    EXPECT_GE(MatchingBytes(captured, home, 0), 2 * kHalfBytes);
}

TEST_F(PlayerControlsTest, FrameStepsWhilePausedStopAtTheFirstAndTheLastFrame) {
    MakeMovie(6, 1024, 2);
    Start();
    EventAt(window->StartTick());
    ASSERT_EQ(window->FramesShown(), 1u);
    Key(Qt::Key_Period);  // not paused: no step
    EXPECT_EQ(window->FramesShown(), 1u);
    Key(Qt::Key_Space);
    ASSERT_TRUE(window->Paused());
    Key(Qt::Key_Comma);  // nothing before the first frame
    EXPECT_EQ(window->FramesShown(), 1u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[0]));
    // Paused is still playing: the height follows the width.
    window->resize(512, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(512, 384 + kStatusBarHeight));
    window->resize(256, 192 + kStatusBarHeight);
    QCoreApplication::processEvents();
    for (uint32_t i = 1; i < 6; ++i) {
        Key(Qt::Key_Period);
        ASSERT_EQ(window->FramesShown(), i + 1);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[i])) << "frame " << i;
        EXPECT_EQ(window->Position(), i * 1024u);  // the clock stands where the frame is first shown
    }
    Key(Qt::Key_Period);  // nothing after the last frame
    EXPECT_EQ(window->FramesShown(), 6u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[5]));
    Key(Qt::Key_Comma);
    EXPECT_EQ(window->FramesShown(), 5u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[4]));
    EXPECT_EQ(window->Position(), 4u * 1024u);
    // 4096 samples at 32768 Hz, 0.125 s, rounded; the sound (2 blocks) lasts 0.25 s.
    EXPECT_EQ(PositionText(), "一時停止 00:00.13 / 00:00.25");
    // Resumed, the next frame comes when the clock reaches its stamp.
    clock.Set(50000);
    Key(Qt::Key_Space);
    EventAt(window->StartTick() + DueOffset(1024, kRate) - 1);
    EXPECT_EQ(window->FramesShown(), 5u);
    EventAt(window->StartTick() + DueOffset(1024, kRate));
    EXPECT_EQ(window->FramesShown(), 6u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[5]));
}

TEST_F(PlayerControlsTest, FullScreenShowsOnlyThePictureCentredOnBlack) {
    MakeMovie(3, 1024, 2);
    Start();
    EventAt(window->StartTick());
    ASSERT_EQ(window->FramesShown(), 1u);
    ASSERT_TRUE(window->Info()->isVisible());
    Key(Qt::Key_F);
    RunUntil([this] { return window->isFullScreen() && window->width() > 256; });
    ASSERT_TRUE(window->isFullScreen());
    QCoreApplication::processEvents();
    // Neither the info window nor the status bar: the picture as large as the screen allows, centred both ways.
    EXPECT_FALSE(window->Info()->isVisible());
    EXPECT_FALSE(window->StatusBar1()->isVisible());
    const QImage shot = window->grab().toImage();
    const auto fit = qvf::playback::FitPicture(window->width(), window->height(), 256, 192);
    ASSERT_GT(fit.Width, 256);
    EXPECT_EQ(window->DrawnAt(), QPoint(fit.X, fit.Y));
    EXPECT_EQ(window->DrawnPicture().size(), QSize(fit.Width, fit.Height));
    EXPECT_LE(std::abs((window->height() - fit.Y - fit.Height) - fit.Y), 1);  // as much black below as above
    EXPECT_LE(std::abs((window->width() - fit.X - fit.Width) - fit.X), 1);
    // The picture where it was placed, black bars around it, down to the screen's bottom edge.
    EXPECT_EQ(shot.copy(fit.X, fit.Y, fit.Width, fit.Height).convertToFormat(QImage::Format_RGB32),
              window->DrawnPicture().convertToFormat(QImage::Format_RGB32));
    const int h = window->height();
    const QRect bars[] = {QRect(0, 0, fit.X, h), QRect(fit.X + fit.Width, 0, window->width() - fit.X - fit.Width, h),
                          QRect(0, 0, window->width(), fit.Y),
                          QRect(0, fit.Y + fit.Height, window->width(), h - fit.Y - fit.Height)};
    for (const QRect& bar : bars) {
        for (int y = bar.top(); y <= bar.bottom(); y += 7) {
            for (int x = bar.left(); x <= bar.right(); x += 5) {
                ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
        }
    }
    // The counters go on while hidden.
    EXPECT_EQ(window->CountersText().rfind(" 1/3frames", 0), 0u);

    Key(Qt::Key_Escape);
    RunUntil([this] { return !window->isFullScreen() && window->width() == 256; });
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(window->size(), QSize(256, 192 + kStatusBarHeight));
    EXPECT_EQ(window->DrawnAt(), QPoint(0, 0));
    EXPECT_TRUE(window->StatusBar1()->isVisible());
    EXPECT_EQ(window->StatusBar1()->geometry(), QRect(0, 192, 256, kStatusBarHeight));
    EXPECT_TRUE(window->Info()->isVisible());  // back as it was

    // A double-click toggles full screen without pausing; a single click pauses once no second one follows.
    QApplication::setDoubleClickInterval(40);
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, QPoint(100, 100));
    RunUntil([this] { return window->isFullScreen(); });
    EXPECT_TRUE(window->isFullScreen());
    QTest::qWait(150);  // longer than the double-click interval: nothing pending may pause it
    EXPECT_FALSE(window->Paused());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(100, 100));
    RunUntil([this] { return window->Paused(); });
    EXPECT_TRUE(window->Paused());
    Key(Qt::Key_F);
    RunUntil([this] { return !window->isFullScreen() && window->StatusBar1()->isVisible(); });
    // A click on the status bar is no click on the picture.
    QTest::mouseClick(window->StatusBar1(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(100);
    EXPECT_TRUE(window->Paused());
}

TEST_F(PlayerControlsTest, AtTheEndSpaceAndAClickPlayAgainFromTheStart) {
    MakeMovie(4, 2048, 2);  // the last frame at 6144, the sound to 8192
    Start();
    EventAt(window->StartTick());
    Key(Qt::Key_Up);  // to the end: the window stays after the last frame
    ASSERT_EQ(window->FramesShown(), 4u);
    EventAt(window->StartTick() + 10);
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(window->Paused());
    EXPECT_TRUE(endCodes.empty());
    EXPECT_EQ(PositionText(), "終了 00:00.25 / 00:00.25");

    // Space: from the start, playing (not a pause).
    clock.Set(60000);
    Key(Qt::Key_Space);
    EXPECT_FALSE(window->Ended());
    EXPECT_FALSE(window->Paused());
    EXPECT_EQ(window->FramesShown(), 1u);
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[0]));
    EXPECT_EQ(window->ClockBase(), 0u);
    EXPECT_EQ(window->StartTick(), 60000u + kBlockMs);
    EXPECT_EQ(PositionText(), "再生 00:00.00 / 00:00.25");
    for (uint32_t i = 1; i < 4; ++i) {
        EventAt(window->StartTick() + DueOffset(i * 2048, kRate));
        ASSERT_EQ(window->FramesShown(), i + 1);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[i])) << "frame " << i;
    }
    EventAt(window->StartTick() + 1000);
    EXPECT_TRUE(window->Ended());

    // A click does the same.
    clock.Set(90000);
    QApplication::setDoubleClickInterval(40);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(100, 100));
    RunUntil([this] { return !window->Ended(); });
    EXPECT_FALSE(window->Paused());
    EXPECT_EQ(window->FramesShown(), 1u);
    EXPECT_EQ(window->ClockBase(), 0u);
}

TEST_F(PlayerControlsTest, AtTheMoviesWidthBothStatusBarSectionsShowWhole) {
    MakeMovie(210, 1024, 53);  // 210 frames: three-digit counters, 6.6 s
    Start();
    for (uint32_t i = 0; i < 171; ++i) EventAt(window->StartTick() + DueOffset(i * 1024, kRate));
    ASSERT_EQ(window->FramesShown(), 171u);
    Key(Qt::Key_Space);
    ASSERT_TRUE(window->Paused());
    QCoreApplication::processEvents();  // the status bar lays its sections out
    EXPECT_EQ(window->width(), 256);  // the second section needs no wider window
    QLabel* position = window->PositionLabel();
    QLabel* counters = window->CountersLabel();
    ASSERT_TRUE(position->isVisible());
    // Each text whole in its place, the places side by side inside the bar.
    EXPECT_LE(position->fontMetrics().horizontalAdvance(position->text()), position->contentsRect().width())
        << position->text().toStdString();
    EXPECT_LE(counters->fontMetrics().horizontalAdvance(counters->text()), counters->contentsRect().width())
        << counters->text().toStdString();
    EXPECT_LE(counters->geometry().right(), position->x());
    EXPECT_LE(position->geometry().right(), window->StatusBar1()->width());
    // The counters keep what fits: the frames at least, never a number cut in two.
    const std::string shown = counters->text().toStdString();
    EXPECT_TRUE(shown == window->CountersText() || shown == " 171/210frames" || shown == " 171/210") << shown;
    // The position and the length, rounded to hundredths: 171 frames in, at 170 * 1024 samples.
    EXPECT_EQ(position->text().toStdString().rfind("一時停止 ", 0), 0u);
    EXPECT_NE(position->text().toStdString().find(" / 00:06.63"), std::string::npos) << position->text().toStdString();
    // Wider, the counters show whole again.
    window->resize(512, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(counters->text().toStdString(), window->CountersText());
}

TEST_F(PlayerControlsTest, ResizedAfterTheEndThePictureStaysAboveTheStatusBar) {
    MakeMovie(3, 1024, 2);
    Start();
    EventAt(window->StartTick());
    Key(Qt::Key_Space);  // paused: the window stays after the end
    Key(Qt::Key_Space);
    for (uint32_t i = 1; i < 3; ++i) EventAt(window->StartTick() + DueOffset(i * 1024, kRate));
    EventAt(window->StartTick() + 1000);
    ASSERT_TRUE(window->Ended());
    // After the end any size is taken as it is; the picture keeps its proportions inside the space above the bar.
    window->resize(512, 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(512, 300));
    const QImage shot = window->grab().toImage();
    const int area = 300 - kStatusBarHeight;
    EXPECT_EQ(window->DrawnPicture().size(), QSize(area * 256 / 192, area));
    EXPECT_EQ(window->DrawnAt(), QPoint((512 - area * 256 / 192) / 2, 0));
    EXPECT_LE(window->DrawnAt().y() + window->DrawnPicture().height(), window->StatusBar1()->y());
    EXPECT_EQ(window->StatusBar1()->geometry(), QRect(0, area, 512, kStatusBarHeight));
    EXPECT_EQ(shot.copy(QRect(window->DrawnAt(), window->DrawnPicture().size())).convertToFormat(QImage::Format_RGB32),
              window->DrawnPicture().convertToFormat(QImage::Format_RGB32));
    // Tall and narrow: as wide as the window, from its top.
    window->resize(300, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DrawnPicture().size(), QSize(300, 225));
    EXPECT_EQ(window->DrawnAt(), QPoint(0, 0));
}

TEST_F(PlayerControlsTest, AClickOnTheSeekBarShowsTheExactFrameAndRestartsTheSoundThere) {
    StartTenSecondsAtTheFirstFrame();
    ASSERT_FALSE(HasFatalFailure());
    TSeekBar* bar = window->SeekBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), window->StatusBar1()->rect());
    // The pointer anywhere on the status bar is on the bar, also once its second section has come up.
    Key(Qt::Key_Space);
    Key(Qt::Key_Space);
    for (const int x : {2, 128, 250}) EXPECT_EQ(window->childAt(x, window->height() - 10), bar) << x;
    const uint64_t length = window->Length();
    ASSERT_EQ(length, 80u * kBlock);

    struct Click {
        int x;
        uint32_t frames;  // the frames a play from the start has shown at that sample
    };
    for (const Click click : {Click{100, 16}, Click{20, 4}, Click{255, 40}, Click{0, 1}, Click{200, 32}}) {
        SCOPED_TRACE(click.x);
        const uint64_t sample = qvf::playback::SampleAtBar(click.x, bar->width(), length);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(click.x, 10));
        EXPECT_EQ(window->FramesShown(), click.frames);
        EXPECT_EQ(window->Seeker()->FramesShownAt(sample), click.frames);
        EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[click.frames - 1]));
        EXPECT_EQ(window->ClockBase(), sample);
        EXPECT_EQ(bar->Filled(), qvf::playback::BarFill(sample, bar->width(), length));
        if (click.x == 100) LetPlay(4 * kHalfBytes);
    }
    const auto captured = CloseAndCapture();
    const uint64_t first = qvf::playback::SampleAtBar(100, 256, length);
    EXPECT_GE(MatchingBytes(captured, FindResume(captured, first, 0), first), 2 * kHalfBytes);
}

TEST_F(PlayerControlsTest, ZoomKeysGiveWholeMultiplesWithSharpPixelsCentredWhenResized) {
    MakeMovie(3, 1024, 2);
    Start();
    EventAt(window->StartTick());
    ASSERT_EQ(window->FramesShown(), 1u);
    EXPECT_FALSE(window->SharpPixels());  // as before, until a zoom key is used

    Key(Qt::Key_2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->SharpPixels());
    EXPECT_EQ(window->size(), QSize(512, 384 + kStatusBarHeight));
    EXPECT_EQ(window->DrawnAt(), QPoint(0, 0));
    EXPECT_EQ(window->DrawnPicture().size(), QSize(512, 384));
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[0], 0, 0, 2));
    EXPECT_TRUE(ShowsPicture(window->grab().toImage(), play[0], 0, 0, 2));

    // An odd size: the proportions kept, the largest whole multiple that fits, centred on black.
    window->resize(601, 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(601, 450 + kStatusBarHeight));
    EXPECT_EQ(window->DrawnAt(), QPoint(44, 33));
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(ShowsPicture(shot, play[0], 44, 33, 2));
    for (const QPoint p : {QPoint(0, 0), QPoint(43, 100), QPoint(300, 32), QPoint(600, 449), QPoint(300, 417)}) {
        EXPECT_EQ(shot.pixel(p) & 0xFFFFFF, 0u) << p.x() << "," << p.y();
    }
    // The next frame at the same place and scale.
    EventAt(window->StartTick() + DueOffset(1024, kRate));
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[1], 0, 0, 2));

    // P: the smooth stretch over the whole width, as before.
    Key(Qt::Key_P);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->SharpPixels());
    EXPECT_EQ(window->DrawnPicture().width(), 601);
    EXPECT_EQ(window->DrawnAt(), QPoint(0, 0));
    Key(Qt::Key_P);

    // 4x does not fit the 800 x 600 screen: the largest that does.
    Key(Qt::Key_4);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(768, 576 + kStatusBarHeight));
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[1], 0, 0, 3));
    // Ctrl and the wheel: one step down.
    QWheelEvent wheel(QPointF(10, 10), window->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(512, 384 + kStatusBarHeight));

    // Remembered for the next start.
    TPlayerSettings settings;
    ReadSettings(dir / "qvfshow.ini", settings);
    EXPECT_EQ(settings.Zoom, 2);
    EXPECT_EQ(settings.SharpPixels, std::optional<bool>(true));
    window->close();
    window.reset();
    endCodes.clear();
    Start();
    EXPECT_EQ(window->size(), QSize(512, 384 + kStatusBarHeight));
    EXPECT_TRUE(window->SharpPixels());
}

// The level changes and the stream does not move: where the sound is heard again, it is the very sample a
// play at full level gives there.
class PlayerLevelTest : public PlayerControlsTest {
protected:
    void ExpectOnlyTheLevelChanges(const std::vector<Qt::Key>& down, const std::vector<Qt::Key>& up,
                                   const QString& note) {
        MakeMovie(8, 4096, 24);  // 3 s of sound
        Start();
        LetPlay(3 * kHalfBytes);
        for (const Qt::Key key : down) Key(key);
        EXPECT_EQ(window->Note(), note);
        LetPlay(4 * kHalfBytes);
        for (const Qt::Key key : up) Key(key);
        EXPECT_EQ(window->Note(), QString::fromUtf8("音量 100%"));
        LetPlay(4 * kHalfBytes);
        EXPECT_EQ(window->ClockBase(), 0u);  // the clock never restarted
        const auto captured = CloseAndCapture();
        const size_t at = FindResume(captured, 0, 0);
        // Sample for sample the stream, or the same sample at a lower level (while keys step the volume),
        // or silence: one silent stretch of at least two halves, and after it the stream where it would be.
        const auto sample = [](const std::vector<uint8_t>& bytes, size_t at) {
            return int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8));
        };
        // Closing stops the stream and the device plays silence until it closes: the end is left out.
        const size_t end = size_t(std::find_if(captured.rbegin(), captured.rend(), [](uint8_t b) { return b != 0; }).base() -
                                  captured.begin());
        size_t silentFrom = SIZE_MAX, silentTo = 0;
        for (size_t i = 0; i + 4 <= std::min(stream.size(), end - at); i += 2) {
            const int full = sample(stream, i), heard = sample(captured, at + i);
            if (heard == full) continue;
            ASSERT_TRUE(heard == 0 || (std::abs(heard) < std::abs(full) && (heard < 0) == (full < 0)))
                << "at stream byte " << i << ": " << heard << " for " << full;
            if (heard == 0) silentFrom = std::min(silentFrom, i);
            if (heard == 0) silentTo = i + 2;
        }
        ASSERT_NE(silentFrom, SIZE_MAX);
        EXPECT_GE(silentTo - silentFrom, 2 * kHalfBytes);
        // Past what was mixed while the keys stepped the level up, the stream at full level.
        size_t back = (silentTo + 3) / 4 * 4;
        while (back + 64 < end - at && MatchingBytes(captured, at + back, back / 4) < 64) back += 4;
        EXPECT_GE(MatchingBytes(captured, at + back, back / 4), kHalfBytes);
    }
};

TEST_F(PlayerLevelTest, MuteSilencesWithoutMovingTheStream) {
    ExpectOnlyTheLevelChanges({Qt::Key_M}, {Qt::Key_M}, QString::fromUtf8("消音"));
    TPlayerSettings settings;
    ReadSettings(dir / "qvfshow.ini", settings);
    EXPECT_FALSE(settings.Muted);
    EXPECT_EQ(settings.Volume, 100);
}

TEST_F(PlayerLevelTest, VolumeZeroSilencesWithoutMovingTheStream) {
    std::vector<Qt::Key> down(10, Qt::Key_9), up(10, Qt::Key_Asterisk);
    down[3] = Qt::Key_Slash;
    up[5] = Qt::Key_0;
    ExpectOnlyTheLevelChanges(down, up, QString::fromUtf8("音量 0%"));
}

TEST_F(PlayerControlsTest, TheVolumeIsRememberedAndAppliedAtTheNextStart) {
    MakeMovie(3, 1024, 2);
    Start();
    Key(Qt::Key_9);
    Key(Qt::Key_9);
    EXPECT_EQ(window->Note(), QString::fromUtf8("音量 80%"));
    Key(Qt::Key_M);
    window->close();
    window.reset();
    endCodes.clear();
    TPlayerSettings settings;
    ReadSettings(dir / "qvfshow.ini", settings);
    EXPECT_EQ(settings.Volume, 80);
    EXPECT_TRUE(settings.Muted);
    Start();
    Key(Qt::Key_M);
    EXPECT_EQ(window->Note(), QString::fromUtf8("音量 80%"));
}

TEST_F(PlayerControlsTest, TheSnapshotIsTheFrameOnScreenAtTheMoviesSizeBesideTheMovie) {
    MakeMovie(3, 1024, 2);
    Start();
    EventAt(window->StartTick());
    EventAt(window->StartTick() + DueOffset(1024, kRate));
    ASSERT_EQ(window->FramesShown(), 2u);
    Key(Qt::Key_2);  // what the window shows is enlarged; the snapshot is not
    Key(Qt::Key_S);
    const auto file = dir / "movie_0000002.png";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(window->Note().indexOf(QString::fromStdString(file.string())), -1) << window->Note().toStdString();
    QImage saved(QString::fromStdString(file.string()));
    ASSERT_EQ(saved.size(), QSize(256, 192));
    EXPECT_TRUE(ShowsPicture(saved, play[1]));
    EXPECT_FALSE(ShowsPicture(saved, play[0]));
}

// Where the movie's folder takes no file (here the snapshot's name is taken by a folder), the snapshot goes
// where the user keeps pictures.
TEST_F(PlayerControlsTest, TheSnapshotGoesToThePicturesFolderWhenTheMoviesFolderTakesNoFile) {
    MakeMovie(3, 1024, 2);
    std::filesystem::create_directories(dir / "movie_0000002.png");
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "home" / ".config").string()));
    Start();
    EventAt(window->StartTick());
    EventAt(window->StartTick() + DueOffset(1024, kRate));
    Key(Qt::Key_S);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    if (config.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    const auto file = dir / "home" / "Pictures" / "movie_0000002.png";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_NE(window->Note().indexOf(QString::fromStdString(file.string())), -1) << window->Note().toStdString();
    EXPECT_TRUE(ShowsPicture(QImage(QString::fromStdString(file.string())), play[1]));
}

TEST_F(PlayerControlsTest, EveryCommandIsInTheContextMenuWithItsKeyAndF1ShowsTheKeyTable) {
    MakeMovie(3, 1024, 2);
    Start();
    std::unique_ptr<QMenu> menu(window->BuildContextMenu());
    const auto commands = window->Commands();
    ASSERT_EQ(menu->actions().size(), qsizetype(commands.size()));
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(menu->actions()[qsizetype(i)]->text(), commands[i].Label + '\t' + commands[i].KeyText);
    }
    const QStringList texts = [&] {
        QStringList list;
        for (QAction* action : menu->actions()) list << action->text();
        return list;
    }();
    for (const char* key : {"\tSpace", "\tS", "\tM", "\tP", "\t1", "\t4", "\tPgDn", "\tPgUp", "\tF1", "\t9  /", "\t0  *"}) {
        EXPECT_EQ(texts.filter(QString::fromUtf8(key)).isEmpty(), false) << key;
    }
    // A menu entry does what its key does.
    for (QAction* action : menu->actions()) {
        if (action->text().endsWith("\tM")) action->trigger();
    }
    EXPECT_EQ(window->Note(), QString::fromUtf8("消音"));
    Key(Qt::Key_F1);
    ASSERT_NE(window->KeyTable(), nullptr);
    EXPECT_TRUE(window->KeyTable()->isVisible());
    EXPECT_EQ(window->KeyTable()->findChildren<QLabel*>().size(), qsizetype(2 * commands.size() + 2));
}

TEST_F(PlayerControlsTest, PageDownOpensTheNextMovieOfTheFolderByNameAndStopsAtTheLast) {
    MakeMovie(3, 1024, 2);
    for (const char* name : {"movie10.qvf", "movie2.qvf", "Movie3.QVF"}) std::filesystem::copy_file(movie, dir / name);
    std::ofstream(dir / "notes.txt") << "not a movie";
    Start();
    const std::vector<std::string> order = {"movie2.qvf", "Movie3.QVF", "movie10.qvf"};
    for (const std::string& name : order) {
        Key(Qt::Key_PageDown);
        EXPECT_EQ(window->FileName(), dir / name);
        EXPECT_TRUE(window->Playing());
    }
    Key(Qt::Key_PageDown);
    EXPECT_EQ(window->FileName(), dir / "movie10.qvf");
    EXPECT_EQ(window->Note(), QString::fromUtf8("このフォルダの最後のムービーです"));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(window->FileName(), dir / "Movie3.QVF");
    EventAt(window->StartTick());
    EXPECT_TRUE(ShowsPicture(window->DrawnPicture(), play[0]));
}

TEST_F(PlayerControlsTest, TheInfoWindowFollowsThePlayerAndNeverCoversIt) {
    MakeMovie(3, 1024, 2);
    Start();
    TInfo* info = window->Info();
    ASSERT_TRUE(info->isVisible());
    const auto apart = [&] { return !info->frameGeometry().intersects(window->frameGeometry()); };
    EXPECT_TRUE(apart());
    window->move(150, 20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(apart());
    EXPECT_EQ(info->frameGeometry().topLeft(), QPoint(window->frameGeometry().left(), window->frameGeometry().bottom() + 1));
    window->resize(400, 300);  // taller: no room below on the 800 x 600 screen
    QCoreApplication::processEvents();
    EXPECT_TRUE(apart()) << window->frameGeometry().height();
    Key(Qt::Key_2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(apart());
    Key(Qt::Key_F);
    RunUntil([this] { return window->isFullScreen(); });
    EXPECT_FALSE(info->isVisible());
    Key(Qt::Key_Escape);
    RunUntil([this] { return !window->isFullScreen() && window->Info()->isVisible(); });
    EXPECT_TRUE(info->isVisible());
    EXPECT_TRUE(apart());
}

TEST_F(PlayerControlsTest, InFullScreenTheSeekBarComesUpOverThePictureWhenTheMouseMoves) {
    MakeMovie(3, 1024, 2);
    Start();
    EventAt(window->StartTick());
    Key(Qt::Key_F);
    RunUntil([this] { return window->isFullScreen() && window->width() > 256; });
    ASSERT_TRUE(window->isFullScreen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->StatusBar1()->isVisible());
    const QPoint drawnAt = window->DrawnAt();
    const QSize drawn = window->DrawnPicture().size();
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), window->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &move);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->StatusBar1()->isVisible());
    EXPECT_TRUE(window->SeekBar()->isVisible());
    EXPECT_EQ(window->StatusBar1()->geometry(),
              QRect(0, window->height() - kStatusBarHeight, window->width(), kStatusBarHeight));
    // Over the picture: the picture keeps its place and size.
    window->update();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->DrawnAt(), drawnAt);
    EXPECT_EQ(window->DrawnPicture().size(), drawn);
    Key(Qt::Key_Escape);
    RunUntil([this] { return !window->isFullScreen() && window->width() == 256; });
    EXPECT_EQ(window->StatusBar1()->geometry(), QRect(0, 192, 256, kStatusBarHeight));
}

}  // namespace
}  // namespace qvfshow
