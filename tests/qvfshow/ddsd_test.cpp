// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/ddsd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "tests/qvfshow/player_test_support.h"
#include "tests/support/temp_dir.h"

namespace qvfshow {
namespace {

namespace audio = platform::audio;
using namespace std::chrono_literals;

// Copies the file's bytes into a string unchanged, so the CRLF line ends and multibyte message
// text are compared byte for byte against the expected literals.
std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = qvf::test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Records the refill requests of a wave and lets a test wait for them.
class RefillLog {
public:
    TDDSDNotifyEvent Handler() {
        // The callback runs on the wave's notify thread, so each request is appended under the
        // mutex and every waiter is woken to recheck its count.
        return [this](TDDSDGenWave*, TDDSDChannel*, uint32_t offset, uint32_t length) {
            std::lock_guard lock(mutex_);
            requests_.emplace_back(offset, length);
            changed_.notify_all();
        };
    }
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mutex_);
        // Returns true as soon as at least `count` requests exist, or false if the timeout passes
        // first; because it tests with >=, a burst of extra requests cannot make it miss, and a
        // false result with a short timeout shows that no request came.
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }
    std::vector<std::pair<uint32_t, uint32_t>> Requests() {
        // Hands back a copy taken under the lock, so a test can inspect it while the notify thread
        // keeps appending.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<uint32_t, uint32_t>> requests_;
};

// Each test leaves the unit-wide switches as qvfshow uses them.
class DDSDTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy driver lets a device open without sound hardware, the log folder puts
        // ddsd.debug in the temporary directory, and the halt count snapshot lets NewHalts count
        // only this test's halts.
        audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
        SetDDSDLogFolder(dir.path());
        halts = test::HaltCount();
    }
    // The debug option is unit-wide: setting it on one component also governs DDSDCheck calls made
    // with no component. This restores it through a throwaway instance so the next test starts at
    // dsoHaltOnError.
    void TearDown() override { TDDSD(nullptr).SetDebugOption(dsoHaltOnError); }
    int NewHalts() const { return test::HaltCount() - halts; }

    // An initialized component on the manual output (the test pulls the sound).
    std::unique_ptr<TDDSD> ManualComponent() {
        auto dd = std::make_unique<TDDSD>(nullptr);
        // On manual output nothing plays until the test calls Render, so each byte of progress is
        // under the test's control.
        dd->SetOutputMode(audio::OutputMode::Manual);
        EXPECT_TRUE(dd->Initialize());
        return dd;
    }
    void Pull(TDDSD& dd, size_t bytes) {
        std::vector<uint8_t> out(bytes);
        // Rendering advances every playing buffer by `bytes` of the device format; the rendered
        // sound itself is discarded.
        dd.Device()->Render(out.data(), out.size());
    }

    qvf::test::TempDir dir;
    int halts = 0;
};

TEST_F(DDSDTest, CreatedWithTheDefaults) {
    TDDSD dd(nullptr);
    // Valid channel numbers are therefore 0 to 7.
    EXPECT_EQ(dd.ChannelCount(), 8u);
    EXPECT_TRUE(dd.StickyFocus());
    EXPECT_FALSE(dd.Use3D());
    EXPECT_EQ(dd.DebugOption(), dsoHaltOnError);
    EXPECT_FALSE(dd.Initialized());
}

TEST_F(DDSDTest, CheckLogsNumberedLinesWhenLoggingIsOn) {
    TDDSD dd(nullptr);
    dd.SetDebugOption(dsoDebugMessage);
    // A zero code counts as success: it is passed through and nothing is written, so the log file
    // is not even created.
    EXPECT_EQ(DDSDCheck(0, "never shown"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "ddsd.debug"));
    // A nonzero code is returned unchanged and appends a line: a five-digit counter, the message,
    // and the code in upper-case hex, ending in CRLF.
    EXPECT_EQ(DDSDCheck(int32_t(0x80070057), "サウンドバッファの作成に失敗しました"), int32_t(0x80070057));
    EXPECT_EQ(DDSDCheck(int32_t(0x8878000A), "second"), int32_t(0x8878000A));
    EXPECT_EQ(ReadText(dir / "ddsd.debug"),
              "debug#00001 ... サウンドバッファの作成に失敗しました(Error Code(80070057))\r\n"
              "debug#00002 ... second(Error Code(8878000A))\r\n");
    EXPECT_EQ(NewHalts(), 0);
    // A new run (the counter back at 0) starts the file again.
    SetDDSDLogFolder(dir.path());
    // The earlier two lines are gone and numbering restarts at 00001.
    DDSDDebug("again");
    EXPECT_EQ(ReadText(dir / "ddsd.debug"), "debug#00001 ... again\r\n");
}

TEST_F(DDSDTest, InvalidChannelIsReportedAndGivesNoChannel) {
    auto dd = ManualComponent();
    dd->SetDebugOption(dsoDebugMessage);
    EXPECT_NE(dd->GetChannel(7), nullptr);
    // Channel 8 is the first invalid number. With dsoDebugMessage it is only logged; under
    // dsoHaltOnError the halt is counted by the test support and does not end the process.
    EXPECT_EQ(dd->GetChannel(8), nullptr);
    EXPECT_EQ(ReadText(dir / "ddsd.debug"), "debug#00001 ... チャンネル番号8は無効です、0～7の範囲で指定してください\r\n");
    EXPECT_EQ(NewHalts(), 0);
    dd->SetDebugOption(dsoHaltOnError);
    EXPECT_EQ(dd->GetChannel(8), nullptr);
    EXPECT_EQ(NewHalts(), 1);
}

TEST_F(DDSDTest, HaltingEndsTheProgramWithExitCodeZero) {
    // The threadsafe style re-runs the test binary for the child, which matters here because the
    // audio device runs threads. With no halt handler set, halting must exit with code 0; the
    // fprintf and abort run only if it did not.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetDDSDHaltHandler(nullptr);
            TDDSD dd(nullptr);
            dd.SetOutputMode(audio::OutputMode::Manual);
            dd.Initialize();
            dd.GetChannel(8);
            std::fprintf(stderr, "still running\n");
            std::abort();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(DDSDTest, RaisingThrowsTheMessageAndAThrowingNotifyThreadEndsQuietly) {
    TDDSD dd(nullptr);
    dd.SetDebugOption(dsoExceptOnError);
    try {
        // Under dsoExceptOnError, DDSDCheck throws EDDSD carrying the message and code, and it
        // also keeps that text for DDSDLastExceptionMessage.
        DDSDCheck(int32_t(0x80004005), "DirectSoundBufferのロックに失敗しました");
        FAIL() << "no EDDSD";
    } catch (const EDDSD& e) {
        EXPECT_STREQ(e.what(), "DirectSoundBufferのロックに失敗しました(Error Code(80004005))");
    }
    EXPECT_EQ(DDSDLastExceptionMessage(), "DirectSoundBufferのロックに失敗しました(Error Code(80004005))");

    // With raising on, the notify thread's first progress line raises: the thread ends, keeping it.
    auto manual = ManualComponent();
    manual->SetDebugOption(dsoExceptOnError);
    // At 16-bit stereo, 64 bytes give halves of 32 bytes, which appear in the expected progress
    // line.
    TDDSDWaveData wave(manual.get(), 8000, 16, true, 64);
    manual->GetChannel(0)->setWaveData(&wave);
    manual->GetChannel(0)->Play();
    // Polls for up to about one second, 500 times 2 ms, for the thread to record the exception.
    for (int i = 0; i < 500 && !wave.Thread()->FatalException(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(wave.Thread()->FatalException());
    // An rfind starting at 0 checks only that the message begins with the prefix.
    EXPECT_EQ(DDSDLastExceptionMessage().rfind("先頭位置にやってきた:HalfLen(    32),", 0), 0u);
}

TEST_F(DDSDTest, WithoutADeviceEverythingIsSilentAndNothingFails) {
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    TDDSD dd(nullptr);
    // Without a device, Initialize fails; the wave then gets neither a buffer nor a thread, and
    // writing, attaching and playing do nothing, leave the status at 0 and never halt.
    EXPECT_FALSE(dd.Initialize());
    EXPECT_FALSE(dd.Initialized());
    dd.SetPrimaryFormat(32768, 16, true);
    TDDSDWaveData wave(&dd, 32768, 16, true, 4096);
    EXPECT_FALSE(wave.Buffer());
    EXPECT_EQ(wave.Thread(), nullptr);
    const std::vector<uint8_t> data(4096, 1);
    wave.WriteData(0, data.data(), 4096);
    TDDSDChannel* channel = dd.GetChannel(0);
    ASSERT_NE(channel, nullptr);
    channel->setWaveData(&wave);
    channel->Play();
    EXPECT_EQ(channel->GetStatus(), 0u);
    EXPECT_EQ(channel->Wave(), nullptr);
    EXPECT_EQ(NewHalts(), 0);
}

TEST_F(DDSDTest, RefillsAlternateBeginningWithTheSecondHalfOnARealDevice) {
    TDDSD dd(nullptr);
    ASSERT_TRUE(dd.Initialize());
    dd.SetPrimaryFormat(32768, 16, true);
    // Halves of 512 frames: about 16 ms each on the dummy device.
    TDDSDWaveData wave(&dd, 32768, 16, true, 4096);
    // At 4 bytes per frame, 4096 bytes are 1024 frames, and half of that is 2048 bytes.
    EXPECT_EQ(wave.HalfLen(), 2048u);
    RefillLog log;
    wave.SetOnNotify(log.Handler());
    TDDSDChannel* channel = dd.GetChannel(0);
    channel->setWaveData(&wave);
    channel->Play();
    // The streaming wave plays in a loop, so the status carries the looping bit as well as
    // playing.
    EXPECT_EQ(channel->GetStatus(), audio::kStatusPlaying | audio::kStatusLooping);
    ASSERT_TRUE(log.WaitFor(8));
    channel->Stop();
    // Detaching the handler stops later notifications from reaching the log.
    wave.SetOnNotify(nullptr);
    const auto requests = log.Requests();
    for (size_t i = 0; i < requests.size(); ++i) {
        // Playing begins in the first half, so the first request is for the second half (2048,
        // 2048). Reaching the middle then asks for the first half (0, 2048), and the two
        // alternate.
        const std::pair<uint32_t, uint32_t> expected = i % 2 == 0 ? std::pair{2048u, 2048u} : std::pair{0u, 2048u};
        EXPECT_EQ(requests[i], expected) << i;
    }
    EXPECT_EQ(channel->GetStatus(), 0u);
    EXPECT_EQ(NewHalts(), 0);
}

TEST_F(DDSDTest, AMiddleEventBeforeAnyStartEventRequestsNothing) {
    auto dd = ManualComponent();
    // At 8-bit mono, one byte is one frame.
    dd->SetPrimaryFormat(8000, 8, false);  // pulled bytes are the wave's bytes
    // 8-bit mono, an odd size: the second half is one byte longer.
    TDDSDWaveData wave(dd.get(), 8000, 8, false, 4097);
    // 4097 / 2 rounds down to 2048, so the halves are 2048 and 2049 bytes.
    EXPECT_EQ(wave.HalfLen(), 2048u);
    RefillLog log;
    wave.SetOnNotify(log.Handler());
    // Start playing at the middle: the first event is the middle position.
    ASSERT_EQ(wave.Buffer()->SetCurrentPosition(2048), audio::kOk);
    ASSERT_EQ(wave.Buffer()->Play(0, 0, audio::kPlayLooping), audio::kOk);
    // The middle event comes before any start event, so within 100 ms no refill is asked for.
    EXPECT_FALSE(log.WaitFor(1, 100ms));
    Pull(*dd, 2049);  // to the end: the start position
    ASSERT_TRUE(log.WaitFor(1));
    Pull(*dd, 2048);  // to the middle
    ASSERT_TRUE(log.WaitFor(2));
    // The start event asks for the whole 2049-byte second half; the middle event then asks for the
    // 2048-byte first half.
    EXPECT_EQ(log.Requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{2048, 2049}, {0, 2048}}));
}

TEST_F(DDSDTest, AStopReArmsTheThreadForTheStartPosition) {
    auto dd = ManualComponent();
    TDDSDWaveData wave(dd.get(), 8000, 16, true, 64);
    RefillLog log;
    wave.SetOnNotify(log.Handler());
    TDDSDChannel* channel = dd->GetChannel(0);
    channel->setWaveData(&wave);
    channel->Play();  // start: second half
    ASSERT_TRUE(log.WaitFor(1));
    channel->Stop();
    // Without the pause, the second Play could come before the thread has re-armed.
    std::this_thread::sleep_for(50ms);  // let the thread take the stop event
    channel->Play();  // start again: second half again, not the first
    ASSERT_TRUE(log.WaitFor(2));
    // Both starts ask for the second half at 32, never the first half at 0.
    EXPECT_EQ(log.Requests(), (std::vector<std::pair<uint32_t, uint32_t>>{{32, 32}, {32, 32}}));
}

TEST_F(DDSDTest, AttachingTheSameStreamingWaveTwiceChangesNothing) {
    auto dd = ManualComponent();
    TDDSDWaveData wave(dd.get(), 8000, 16, true, 64);
    TDDSDChannel* channel = dd->GetChannel(0);
    channel->setWaveData(&wave);
    channel->Play();
    const auto buffer = channel->Buffer();
    channel->setWaveData(&wave);
    // Reattaching the same playing wave keeps its buffer, status, frequency and link to the
    // channel.
    EXPECT_EQ(channel->Buffer(), buffer);
    EXPECT_EQ(channel->Buffer(), wave.Buffer());
    EXPECT_EQ(channel->GetStatus(), audio::kStatusPlaying | audio::kStatusLooping);
    EXPECT_EQ(channel->Frequency(), 8000u);
    EXPECT_TRUE(channel->Streaming());
    EXPECT_EQ(wave.Channel(), channel);
}

TEST_F(DDSDTest, AFreedWaveLeavesItsChannelWithoutABuffer) {
    auto dd = ManualComponent();
    TDDSDChannel* channel = dd->GetChannel(0);
    {
        TDDSDWaveData wave(dd.get(), 8000, 16, true, 64);
        channel->setWaveData(&wave);
        channel->Play();
    }
    // Destroying the wave detaches it from its channel, leaving no wave and a status of 0.
    EXPECT_EQ(channel->Wave(), nullptr);
    EXPECT_EQ(channel->GetStatus(), 0u);
    channel->Play();  // nothing to play, nothing fails
    // A new wave (perhaps at the same address) attaches normally.
    TDDSDWaveData next(dd.get(), 8000, 16, true, 64);
    channel->setWaveData(&next);
    EXPECT_EQ(channel->Buffer(), next.Buffer());
}

TEST_F(DDSDTest, WriteDataWrapsToTheStartOfTheBuffer) {
    auto dd = ManualComponent();
    // With the primary format matching the wave, rendered bytes equal buffer bytes.
    dd->SetPrimaryFormat(8000, 16, true);
    TDDSDWaveData wave(dd.get(), 8000, 16, true, 16);
    std::vector<uint8_t> data(16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
    wave.WriteData(12, data.data(), 8);  // 4 bytes at the end, 4 at the start
    ASSERT_EQ(wave.Buffer()->SetCurrentPosition(0), audio::kOk);
    ASSERT_EQ(wave.Buffer()->Play(0, 0, audio::kPlayLooping), audio::kOk);
    std::vector<uint8_t> out(16);
    dd->Device()->Render(out.data(), out.size());
    // Bytes 1 to 4 went to offsets 12 to 15 and bytes 5 to 8 wrapped to offsets 0 to 3; the rest
    // stayed zero.
    EXPECT_EQ(out, (std::vector<uint8_t>{5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));
    // Too long a write is a failed lock: reported, and nothing copied.
    dd->SetDebugOption(dsoDebugMessage);
    // 17 bytes exceed the 16-byte buffer, so the lock fails and is reported through the debug log.
    wave.WriteData(0, std::vector<uint8_t>(17, 9).data(), 17);
    EXPECT_NE(ReadText(dir / "ddsd.debug").find("DirectSoundBufferのロックに失敗しました(Error Code(80070057))"),
              std::string::npos);
}

TEST_F(DDSDTest, ThreeDimensionalSoundIsCarriedButMixesNothing) {
    auto dd = std::make_unique<TDDSD>(nullptr);
    dd->SetOutputMode(audio::OutputMode::Manual);
    // 3D is switched on before Initialize, so a listener exists; its defaults are checked below.
    dd->SetUse3D(true);
    ASSERT_TRUE(dd->Initialize());
    ASSERT_TRUE(dd->Listener3D());
    audio::Listener3DParams listener;
    ASSERT_EQ(dd->Listener3D()->GetAllParameters(&listener), audio::kOk);
    EXPECT_EQ(listener.Size, 64u);
    EXPECT_EQ(listener.OrientFront.Z, 1.0f);
    EXPECT_EQ(listener.OrientTop.Y, 1.0f);
    EXPECT_EQ(listener.DopplerFactor, 1.0f);

    // A static 3D wave plays on a duplicate that carries the channel's 3D parameters.
    TDDSDGenWave wave(dd.get(), 8000, 8, false, 256, true, false);
    TDDSDChannel* channel = dd->GetChannel(1);
    channel->setWaveData(&wave);
    EXPECT_TRUE(channel->Is3D());
    EXPECT_FALSE(channel->Streaming());
    // The static 3D wave plays on a copy of its buffer, not on the wave's own buffer.
    EXPECT_NE(channel->Buffer(), wave.Buffer());
    TDDSDParams3D params(nullptr);
    params.FParams.MinDistance = 2.5f;
    channel->SetParams3D(params);
    EXPECT_EQ(channel->Params3D().FParams.MinDistance, 2.5f);
    // Only MinDistance was changed, so the other parameters keep their defaults.
    EXPECT_EQ(channel->Params3D().FParams.MaxDistance, 100.0f);
    EXPECT_EQ(channel->Params3D().FParams.InsideConeAngle, 360u);
    EXPECT_EQ(NewHalts(), 0);
}

}  // namespace
}  // namespace qvfshow
