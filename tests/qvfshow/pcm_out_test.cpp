// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/pcm_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/qvfshow/player_test_support.h"
#include "tests/support/temp_dir.h"

namespace qvfshow {
namespace {

namespace audio = platform::audio;
using namespace std::chrono_literals;

const auto kNoMessages = [] {};

// The streamer on SDL's disk driver, which writes every byte it plays to a file in real time.
class DiskCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio::SetAudioEnvironment("SDL_AUDIODRIVER", "disk");
        audio::SetAudioEnvironment("SDL_DISKAUDIOFILE", capture.string().c_str());
        halts = test::HaltCount();
    }
    void TearDown() override {
        audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
        EXPECT_EQ(test::HaltCount(), halts);
    }

    // Plays the movie's sound until at least `bytes` bytes have been captured; returns the capture.
    std::vector<uint8_t> Capture(const qvf::TQvfInfo& info, size_t bytes) {
        TAudioReader reader(qvf::FileReader(movie), info);
        reader.Restart();
        TPCMOut pcm(nullptr, reader, platform::RealClock(), audio::OutputMode::Sdl, kNoMessages);
        EXPECT_TRUE(pcm.Open(int32_t(info.AudioFrameLength / 2), uint16_t(info.SampleRate)));
        pcm.Start();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto size = std::filesystem::file_size(capture, ec);
            if (!ec && size >= bytes) break;
            std::this_thread::sleep_for(10ms);
        }
        pcm.Stop();
        pcm.Close();  // closes the device, which closes the file
        return qvf::test::ReadWholeFile(capture);
    }

    // The captured stream must be `expected` followed by nothing but silence, at least `silence` bytes.
    // SDL writes silence of its own for the moment between opening the device and starting it; that comes
    // in whole device chunks (256 frames here) before the stream.
    void ExpectStream(const std::vector<uint8_t>& captured, const std::vector<uint8_t>& expected, size_t silence) {
        constexpr size_t kChunk = 256 * 4;
        size_t lead = 0;
        while (lead + kChunk <= captured.size() && lead < 4 * kChunk &&
               !std::equal(expected.begin(), expected.end(), captured.begin() + std::ptrdiff_t(lead),
                           captured.begin() + std::ptrdiff_t(std::min(captured.size(), lead + expected.size())))) {
            lead += kChunk;
        }
        ASSERT_GE(captured.size(), lead + expected.size() + silence);
        for (size_t i = 0; i < lead; ++i) ASSERT_EQ(captured[i], 0) << "at byte " << i << " before the stream";
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(captured[lead + i], expected[i]) << "at byte " << i << " of " << expected.size();
        }
        for (size_t i = lead + expected.size(); i < captured.size(); ++i) {
            ASSERT_EQ(captured[i], 0) << "at byte " << i << " after the sound";
        }
        leadingChunks = lead / kChunk;
    }

    qvf::test::TempDir dir;
    std::filesystem::path movie = dir / "movie.qvf";
    std::filesystem::path capture = dir / "capture.raw";
    int halts = 0;
    size_t leadingChunks = 0;
};

// Halves of about 125 ms: the notify thread must take each refill request within one half, which a
// heavily loaded machine may not grant to shorter ones.
TEST_F(DiskCaptureTest, PlaysOneSilentHalfThenEverySmoothedBlockThenSilence) {
    constexpr uint32_t n = 4096;
    std::vector<uint8_t> left, right;
    test::NoisySound(3 * n, 21, left, right);
    left[0] = 128;  // the stream's first three left samples: 0, 16256, -128
    left[1] = 255;
    left[2] = 0;
    const qvf::TQvfInfo info = test::WriteMovie(movie, left, right, n);
    const size_t half = n * 4;
    std::vector<uint8_t> expected(half, 0);
    const auto smoothed = test::SmoothedStream(left, right);
    expected.insert(expected.end(), smoothed.begin(), smoothed.end());
    const auto captured = Capture(info, expected.size() + 2 * half);
    ExpectStream(captured, expected, 2 * half);
    const size_t first = leadingChunks * 1024 + half;
    const auto sample = [&captured, first](size_t i) {
        return int16_t(uint16_t(captured[first + i * 4] | captured[first + i * 4 + 1] << 8));
    };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(1), 16256);
    EXPECT_EQ(sample(2), -128);
}

TEST_F(DiskCaptureTest, AnOddFrameLengthDropsTheLastFrameOfEachBlock) {
    constexpr uint32_t n = 4095;
    std::vector<uint8_t> left, right;
    test::NoisySound(3 * n, 4, left, right);
    const qvf::TQvfInfo info = test::WriteMovie(movie, left, right, n);
    const size_t half = (n - 1) * 4;
    std::vector<uint8_t> expected(half, 0);
    const auto smoothed = test::SmoothedStream(left, right);
    for (uint32_t block = 0; block < 3; ++block) {
        const auto first = smoothed.begin() + std::ptrdiff_t(block) * n * 4;
        expected.insert(expected.end(), first, first + std::ptrdiff_t(half));
    }
    ExpectStream(Capture(info, expected.size() + 2 * half), expected, 2 * half);
}

TEST_F(DiskCaptureTest, AMovieWithoutAudioBlocksPlaysSilence) {
    const qvf::TQvfInfo info = test::WriteMovie(movie, {}, {}, 1024);
    ASSERT_EQ(info.AudioFrameCount, 0u);
    ExpectStream(Capture(info, 6 * 4096), {}, 6 * 4096);
}

// A stand-in reader whose second block takes long to deliver.
class SlowReader final : public TAudioBlockSource {
public:
    bool ReadAudioBlock(uint8_t* Destination, size_t Capacity) override {
        std::fill(Destination, Destination + std::min<size_t>(Capacity, 4096), 0);
        if (++calls == 2) {
            inside = true;
            std::this_thread::sleep_for(150ms);
            finished = true;
        }
        return true;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false}, finished{false};
};

TEST(PCMOutTest, StopDuringARefillLetsItFinishBeforeTheWaveIsFreed) {
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    SlowReader reader;
    TPCMOut pcm(nullptr, reader, platform::RealClock(), audio::OutputMode::Sdl, kNoMessages);
    ASSERT_TRUE(pcm.Open(512, 32768));
    pcm.Start();
    EXPECT_TRUE(pcm.Feeding());
    for (int i = 0; i < 500 && !reader.inside; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(reader.inside);
    const auto start = std::chrono::steady_clock::now();
    pcm.Stop();
    EXPECT_TRUE(reader.finished);
    EXPECT_EQ(pcm.Wave(), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(reader.calls, 2);  // no refill after Stop
    pcm.Close();
    EXPECT_EQ(pcm.DDSD(), nullptr);
}

TEST(PCMOutTest, WithoutASoundDeviceOpenFailsAndTheRestIsSilentAndQuick) {
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    SlowReader reader;
    platform::ManualTickClock clock(5000);
    int messages = 0;
    TPCMOut pcm(nullptr, reader, clock, audio::OutputMode::Sdl, [&messages] { ++messages; });
    EXPECT_FALSE(pcm.Open(1024, 32768));
    pcm.Start();
    EXPECT_EQ(pcm.Wave(), nullptr);
    ASSERT_NE(pcm.DDSD()->GetChannel(0), nullptr);
    EXPECT_EQ(pcm.DDSD()->GetChannel(0)->GetStatus(), 0u);
    pcm.Stop();
    // The status is 0 at once; then 200 ms pass, with window messages processed all along.
    EXPECT_GE(clock.TickCount(), 5200u);
    EXPECT_LT(clock.TickCount(), 5200u + 32);
    EXPECT_GE(messages, 13);
    pcm.Close();
    EXPECT_EQ(reader.calls, 0);
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
}

TEST(PCMOutTest, BlocksTooShortForAFrameGiveASilentStreamAndNoFailedCall) {
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    const int halts = test::HaltCount();
    SlowReader reader;
    platform::ManualTickClock clock;
    TPCMOut pcm(nullptr, reader, clock, audio::OutputMode::Sdl, kNoMessages);
    EXPECT_FALSE(pcm.Open(0, 32768));  // AudioFrameLength 1: no frame to play
    pcm.Start();
    EXPECT_EQ(pcm.Wave(), nullptr);
    pcm.Stop();
    pcm.Close();
    EXPECT_EQ(test::HaltCount(), halts);
    EXPECT_EQ(reader.calls, 0);
}

// The device plays 100 Hz and up; a slower movie must not reach the format call, whose failure would end
// the program.
TEST(PCMOutTest, RatesBelowWhatTheDeviceTakesGiveASilentStreamAndNoFailedCall) {
    audio::SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    for (const uint16_t rate : {1, 50, 99}) {
        SCOPED_TRACE(rate);
        const int halts = test::HaltCount();
        SlowReader reader;
        platform::ManualTickClock clock;
        TPCMOut pcm(nullptr, reader, clock, audio::OutputMode::Sdl, kNoMessages);
        EXPECT_FALSE(pcm.Open(8, rate));
        pcm.Start();
        EXPECT_EQ(pcm.Wave(), nullptr);
        pcm.Stop();
        pcm.Close();
        EXPECT_EQ(test::HaltCount(), halts);
        EXPECT_EQ(reader.calls, 0);
    }
}

// The test hook: the movie's reader, whose first delivery waits until the test opens the gate, as a refill
// thread held up on a busy machine does.
class GatedReader final : public TAudioBlockSource {
public:
    explicit GatedReader(TAudioBlockSource& reader) : reader_(reader) {}
    bool ReadAudioBlock(uint8_t* Destination, size_t Capacity) override {
        if (calls++ == 0) {
            std::unique_lock lock(mutex_);
            waiting = true;
            open_.wait(lock, [this] { return opened_; });
        }
        return reader_.ReadAudioBlock(Destination, Capacity);
    }
    uint32_t SamplesPerDelivery() const override { return reader_.SamplesPerDelivery(); }
    void Open() {
        std::lock_guard lock(mutex_);
        opened_ = true;
        open_.notify_all();
    }
    std::atomic<int> calls{0};
    std::atomic<bool> waiting{false};

private:
    TAudioBlockSource& reader_;
    std::mutex mutex_;
    std::condition_variable open_;
    bool opened_ = false;
};

// Pulls `bytes` bytes of the device's output, a device chunk at a time.
void RenderInto(TPCMOut& pcm, std::vector<uint8_t>& out, size_t bytes) {
    std::vector<uint8_t> chunk(1024);
    for (size_t done = 0; done < bytes; done += chunk.size()) {
        pcm.DDSD()->Device()->Render(chunk.data(), chunk.size());
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
}

TEST(PCMOutTest, ALateRefillGivesSilenceThenTheRightSamplesNeverSoundPlayedBefore) {
    qvf::test::TempDir dir;
    const auto movie = dir / "movie.qvf";
    constexpr uint32_t n = 1024;
    std::vector<uint8_t> left, right;
    test::NoisySound(4 * n, 9, left, right);
    const qvf::TQvfInfo info = test::WriteMovie(movie, left, right, n);
    const auto stream = test::SmoothedStream(left, right);
    const size_t half = n * 4;
    // Each block begins with a sounding frame, so that held silence and the block can be told apart.
    for (size_t block = 0; block < 4; ++block) {
        ASSERT_TRUE(std::any_of(stream.begin() + std::ptrdiff_t(block * half),
                                stream.begin() + std::ptrdiff_t(block * half + 4), [](uint8_t b) { return b != 0; }));
    }

    TAudioReader movieReader(qvf::FileReader(movie), info);
    movieReader.Restart();
    GatedReader reader(movieReader);
    TPCMOut pcm(nullptr, reader, platform::RealClock(), audio::OutputMode::Manual, kNoMessages);
    ASSERT_TRUE(pcm.Open(int32_t(n / 2), uint16_t(info.SampleRate)));
    pcm.Start();
    for (int i = 0; i < 5000 && !reader.waiting; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(reader.waiting);

    // The silent first half plays, then the stream holds in silence where the late block belongs.
    std::vector<uint8_t> out;
    RenderInto(pcm, out, 3 * half);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(pcm.HeldSamples(), (3 * half - half) / 4);

    // Once the refill is let go, every block follows in order, each once, with at most silence between
    // blocks (a refill the test outran), never a half played again.
    reader.Open();
    for (int i = 0; i < 5000 && reader.calls < 2; ++i) std::this_thread::sleep_for(1ms);
    size_t at = half;
    for (size_t block = 0; block < 4; ++block) {
        SCOPED_TRACE(block);
        while (true) {
            if (out.size() < at + half) RenderInto(pcm, out, 4 * half);
            if (!std::all_of(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + 4),
                             [](uint8_t b) { return b == 0; })) {
                break;
            }
            at += 4;
            ASSERT_LT(at, size_t(64) << 20) << "the stream never went on";
            if (out.size() < at + half) std::this_thread::sleep_for(1ms);  // let the refill run
        }
        ASSERT_TRUE(std::equal(stream.begin() + std::ptrdiff_t(block * half),
                               stream.begin() + std::ptrdiff_t((block + 1) * half), out.begin() + std::ptrdiff_t(at)));
        at += half;
    }
    pcm.Stop();
    pcm.Close();
}

}  // namespace
}  // namespace qvfshow
