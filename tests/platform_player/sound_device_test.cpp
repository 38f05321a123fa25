// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/audio/sound_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform::audio;
using platform::EventSet;

// Identifiers handed to the notifications, which WaitAny returns when the matching position is
// reached.
constexpr int kStart = 0, kMiddle = 1, kStop = 2;

// A device without SDL output (the test pulls the output) in 16-bit stereo at 8000 Hz.
std::shared_ptr<SoundDevice> ManualDevice(const WaveFormat& primaryFormat = MakePcmFormat(8000, 16, 2)) {
    // In Manual mode, output is pulled by calling Render. The primary buffer's format is set to
    // 8000 Hz, 16-bit stereo unless given otherwise, and the tests compare mixed output in that
    // format.
    std::shared_ptr<SoundDevice> device;
    EXPECT_EQ(SoundDevice::Create(device, OutputMode::Manual), kOk);
    std::shared_ptr<SoundBuffer> primary;
    BufferDescription d;
    d.Flags = kFlagPrimaryBuffer;
    EXPECT_EQ(device->CreateSoundBuffer(d, primary), kOk);
    EXPECT_EQ(primary->SetFormat(primaryFormat), kOk);
    return device;
}

// Flags default to position notification, so QueryNotify on the result succeeds; the description
// holds only the address of format.
std::shared_ptr<SoundBuffer> MakeBuffer(SoundDevice& device, const WaveFormat& format, uint32_t bytes,
                                        uint32_t flags = kFlagCtrlPositionNotify) {
    BufferDescription d;
    d.Flags = flags;
    d.BufferBytes = bytes;
    d.Format = &format;
    std::shared_ptr<SoundBuffer> buffer;
    EXPECT_EQ(device.CreateSoundBuffer(d, buffer), kOk);
    return buffer;
}

// Locks from offset 0 and copies only the first part of n1 bytes. This suits a fill that starts at
// 0 and is no longer than the buffer, where the lock does not wrap.
void Fill(SoundBuffer& buffer, const std::vector<uint8_t>& bytes) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(buffer.Lock(0, uint32_t(bytes.size()), &p1, &n1, &p2, &n2, 0), kOk);
    std::memcpy(p1, bytes.data(), n1);
    ASSERT_EQ(buffer.Unlock(p1, n1, p2, n2), kOk);
}

// The output is pre-filled with 0xAA, so any byte the device leaves unwritten would show; the
// tests expect silence to be written as zeros.
std::vector<uint8_t> Render(SoundDevice& device, size_t bytes) {
    std::vector<uint8_t> out(bytes, 0xAA);
    device.Render(out.data(), out.size());
    return out;
}

// Because 7 is odd, i * 7 + 3 takes a different value for each of 256 consecutive indices, so any
// shift in the played bytes shows.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3);
    return v;
}

// A looping buffer of 16 frames (64 bytes) with the start, middle and stop notifications.
class LoopingBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = ManualDevice();
        buffer = MakeBuffer(*device, MakePcmFormat(8000, 16, 2), 64);
        std::shared_ptr<SoundNotify> notify;
        ASSERT_EQ(buffer->QueryNotify(notify), kOk);
        // The three notifications are at the ring's start, at byte 32 (half of 64), and on stop.
        const NotifyPosition positions[3] = {{0, &events, kStart}, {32, &events, kMiddle}, {kNotifyOnStop, &events, kStop}};
        ASSERT_EQ(notify->SetNotificationPositions(3, positions), kOk);
        Fill(*buffer, pattern);
    }
    // Only the write cursor is returned; the tests read notification timing from it.
    uint32_t WriteCursor() {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), kOk);
        return write;
    }

    EventSet events{3};
    std::vector<uint8_t> pattern = Pattern(64);
    std::shared_ptr<SoundDevice> device;
    std::shared_ptr<SoundBuffer> buffer;
};

// Rendering 64 * 3 + 20 bytes makes three whole loops plus 20 bytes, and byte i must equal
// pattern[i % 64]. Afterwards the status carries both the playing and the looping bits.
TEST_F(LoopingBufferTest, PlaysTheRingBytesExactlyAndLoops) {
    ASSERT_EQ(buffer->SetCurrentPosition(0), kOk);
    ASSERT_EQ(buffer->Play(0, 0, kPlayLooping), kOk);
    const auto out = Render(*device, 64 * 3 + 20);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], pattern[i % 64]) << i;
    uint32_t status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), kOk);
    EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
}

TEST_F(LoopingBufferTest, SignalsPositionsWhenTheWriteCursorReachesThem) {
    ASSERT_EQ(buffer->SetCurrentPosition(0), kOk);
    ASSERT_EQ(buffer->Play(0, 0, kPlayLooping), kOk);
    // Starting play at position 0 counts as reaching the start notification at once.
    EXPECT_EQ(events.WaitAny(0), kStart);  // starting at position 0 reaches it
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);

    // 28 bytes leave the write cursor at 28, short of 32. Four more reach 32 and signal the
    // middle, and a further 32 wrap the cursor to 0 and signal the start again.
    Render(*device, 28);
    EXPECT_EQ(WriteCursor(), 28u);
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
    Render(*device, 4);
    EXPECT_EQ(WriteCursor(), 32u);
    EXPECT_EQ(events.WaitAny(0), kMiddle);
    Render(*device, 32);
    EXPECT_EQ(WriteCursor(), 0u);
    EXPECT_EQ(events.WaitAny(0), kStart);
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);

    // Stop signals the stop notification once and clears every status bit.
    ASSERT_EQ(buffer->Stop(), kOk);
    EXPECT_EQ(events.WaitAny(0), kStop);
    uint32_t status = 1;
    ASSERT_EQ(buffer->GetStatus(&status), kOk);
    EXPECT_EQ(status, 0u);
    // A stopped buffer plays nothing and moves no cursor; stopping again signals nothing.
    EXPECT_EQ(Render(*device, 8), std::vector<uint8_t>(8, 0));
    // Stopping a buffer that is already stopped signals nothing.
    ASSERT_EQ(buffer->Stop(), kOk);
    EXPECT_EQ(events.WaitAny(0), EventSet::kTimeout);
}

TEST_F(LoopingBufferTest, LockWrapsToTheStartAndLockedBytesPlaySilence) {
    void *p1, *p2;
    uint32_t n1, n2;
    // Locking 16 bytes at offset 56 of a 64-byte ring yields 8 bytes at 56..63 and 8 more at 0..7.
    ASSERT_EQ(buffer->Lock(56, 16, &p1, &n1, &p2, &n2, 0), kOk);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(n2, 8u);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);

    // Playing from 48, 24 bytes cover 48..63 and then 0..7.
    ASSERT_EQ(buffer->SetCurrentPosition(48), kOk);
    ASSERT_EQ(buffer->Play(0, 0, kPlayLooping), kOk);
    auto out = Render(*device, 24);
    // 48..55 plays; 56..63 and 0..7 are locked and play silence.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 8, pattern.begin() + 48));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()), std::vector<uint8_t>(16, 0));
    // After the unlock, play resumes at 8. Bytes 8..55 give the pattern, 56..63 give 0x11 and 0..7
    // give 0x22, for 64 bytes in all.
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), kOk);
    out = Render(*device, 64);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 48, pattern.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 48, out.begin() + 56), std::vector<uint8_t>(8, 0x11));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 56, out.end()), std::vector<uint8_t>(8, 0x22));
}

TEST_F(LoopingBufferTest, RefusesWhatADeviceRefuses) {
    void *p1, *p2;
    uint32_t n1, n2;
    // Offset 64 equals the buffer size and is out of range. So is a 65-byte lock, and a
    // zero-length lock or an unlock of null pointers is refused too.
    EXPECT_EQ(buffer->Lock(64, 4, &p1, &n1, &p2, &n2, 0), kErrInvalidParam);
    EXPECT_EQ(buffer->Lock(0, 65, &p1, &n1, &p2, &n2, 0), kErrInvalidParam);
    EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, 0), kErrInvalidParam);
    EXPECT_EQ(buffer->Unlock(nullptr, 0, nullptr, 0), kErrInvalidParam);
    EXPECT_EQ(buffer->SetCurrentPosition(64), kErrInvalidParam);

    ASSERT_EQ(buffer->Play(0, 0, kPlayLooping), kOk);
    std::shared_ptr<SoundNotify> notify;
    ASSERT_EQ(buffer->QueryNotify(notify), kOk);
    const NotifyPosition later{16, &events, 0};
    // Positions cannot change while the buffer plays; this is refused as an invalid call, not as a
    // bad parameter.
    EXPECT_EQ(notify->SetNotificationPositions(1, &later), kErrInvalidCall);

    const WaveFormat pcm = MakePcmFormat(8000, 16, 2);
    std::shared_ptr<SoundBuffer> refused;
    BufferDescription d;
    d.Format = &pcm;
    // A 2-byte buffer, shorter than one 4-byte frame of 16-bit stereo, is refused.
    d.BufferBytes = 2;
    EXPECT_EQ(device->CreateSoundBuffer(d, refused), kErrInvalidParam);
    d.BufferBytes = 64;
    // A Size of 36 is refused, while 20 lets the call go on to the format check.
    d.Size = 36;
    EXPECT_EQ(device->CreateSoundBuffer(d, refused), kErrInvalidParam);
    d.Size = 20;
    WaveFormat odd = pcm;
    // 24-bit samples give kErrBadFormat, and a refused create leaves the out pointer empty.
    odd.BitsPerSample = 24;
    d.Format = &odd;
    EXPECT_EQ(device->CreateSoundBuffer(d, refused), kErrBadFormat);
    EXPECT_FALSE(refused);

    // Made with kFlagStatic alone, the buffer offers neither notification nor 3D control.
    const auto plain = MakeBuffer(*device, pcm, 64, kFlagStatic);
    EXPECT_EQ(plain->QueryNotify(notify), kErrControlUnavailable);
    std::shared_ptr<Buffer3D> buffer3D;
    EXPECT_EQ(plain->Query3DBuffer(buffer3D), kErrControlUnavailable);
}

TEST(SoundDeviceMixTest, ConvertsFormatsAndMixesBuffersWithClipping) {
    const auto device = ManualDevice();
    // 8-bit mono at half the output rate: each sample fills both channels of two output frames.
    const auto mono = MakeBuffer(*device, MakePcmFormat(4000, 8, 1), 4, 0);
    // 8-bit samples are unsigned with 128 as zero, and each becomes (value - 128) * 256: 138 gives
    // 2560, 108 gives -5120, 128 gives 0 and 255 gives 32512.
    Fill(*mono, {128 + 10, 128 - 20, 128, 255});
    ASSERT_EQ(mono->Play(0, 0, kPlayLooping), kOk);
    // 32 bytes are 8 output frames, and at half the rate each of the 4 mono samples spans 2
    // frames.
    auto out = Render(*device, 8 * 4);
    // Reads output sample i as signed little-endian 16-bit, with two samples per stereo frame.
    const auto sample = [&out](size_t i) { return int16_t(uint16_t(out[i * 2] | out[i * 2 + 1] << 8)); };
    const int16_t expected[] = {10 * 256, -20 * 256, 0, 127 * 256};
    for (size_t f = 0; f < 8; ++f) {
        EXPECT_EQ(sample(f * 2), expected[f / 2]) << f;
        EXPECT_EQ(sample(f * 2 + 1), expected[f / 2]) << f;
    }
    // A second buffer adds to the first; the sum is clipped to 16 bits.
    const auto loud = MakeBuffer(*device, MakePcmFormat(8000, 16, 2), 4, 0);
    Fill(*loud, {0xFF, 0x7F, 0x00, 0x80});  // +32767 left, -32768 right
    ASSERT_EQ(loud->Play(0, 0, kPlayLooping), kOk);
    // The mono buffer has finished two whole loops and starts again at its first sample. The
    // one-frame loud buffer adds +32767 left and -32768 right to every frame.
    out = Render(*device, 4 * 4);
    EXPECT_EQ(sample(0), 32767);   // 2560 + 32767, clipped
    EXPECT_EQ(sample(1), -30208);  // 2560 - 32768
    EXPECT_EQ(sample(4), 27647);   // -5120 + 32767
    EXPECT_EQ(sample(5), -32768);  // -5120 - 32768, clipped
}

// Without kPlayLooping, the 16 bytes play and the rest of the 32 rendered bytes are silence.
// Reaching the end signals the stop notification, as Stop does.
TEST(SoundDeviceMixTest, NonLoopingPlaybackStopsAtTheEndOfTheBuffer) {
    const auto device = ManualDevice();
    EventSet events(1);
    const auto buffer = MakeBuffer(*device, MakePcmFormat(8000, 16, 2), 16);
    std::shared_ptr<SoundNotify> notify;
    ASSERT_EQ(buffer->QueryNotify(notify), kOk);
    const NotifyPosition stop{kNotifyOnStop, &events, 0};
    ASSERT_EQ(notify->SetNotificationPositions(1, &stop), kOk);
    Fill(*buffer, Pattern(16));
    ASSERT_EQ(buffer->Play(0, 0, 0), kOk);
    const auto out = Render(*device, 32);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, Pattern(16).begin()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.end()), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(events.WaitAny(0), 0);
}

// The duplicate plays from its own position 8 using the original's bytes, while the original stays
// stopped with status 0.
TEST(SoundDeviceMixTest, DuplicatesShareBytesButNotCursors) {
    const auto device = ManualDevice();
    const auto original = MakeBuffer(*device, MakePcmFormat(8000, 16, 2), 16, kFlagStatic);
    Fill(*original, Pattern(16));
    std::shared_ptr<SoundBuffer> copy;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, copy), kOk);
    ASSERT_EQ(copy->SetCurrentPosition(8), kOk);
    ASSERT_EQ(copy->Play(0, 0, kPlayLooping), kOk);
    const auto out = Render(*device, 8);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), Pattern(16).begin() + 8));
    uint32_t status = 1;
    ASSERT_EQ(original->GetStatus(&status), kOk);
    EXPECT_EQ(status, 0u);
}

TEST(SdlOutputTest, OpensWithAChunkOfAtMostHalfTheSmallestNotificationSpan) {
    SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    struct Case {
        uint32_t halfFrames;
        uint32_t chunk;
    };
    // The looping buffer is halfFrames * 2 frames with the middle at halfFrames, so the smallest
    // span is halfFrames. The table shows the chunk is the largest power of two no more than half
    // of it, capped at 256 and never below 16. For example, 300 gives 150, rounded down to 128,
    // and 8 gives 4, raised to 16.
    for (const Case c : {Case{2048, 256}, Case{512, 256}, Case{300, 128}, Case{64, 32}, Case{8, 16}}) {
        std::shared_ptr<SoundDevice> device;
        // A device made in the default mode opens no output until a buffer plays.
        ASSERT_EQ(SoundDevice::Create(device), kOk);
        EXPECT_EQ(device->DriverName(), "dummy");
        EXPECT_FALSE(device->OutputOpen());
        std::shared_ptr<SoundBuffer> primary;
        BufferDescription d;
        d.Flags = kFlagPrimaryBuffer;
        ASSERT_EQ(device->CreateSoundBuffer(d, primary), kOk);
        ASSERT_EQ(primary->SetFormat(MakePcmFormat(32768, 16, 2)), kOk);
        EventSet events(3);
        const auto buffer = MakeBuffer(*device, MakePcmFormat(32768, 16, 2), c.halfFrames * 8);
        std::shared_ptr<SoundNotify> notify;
        ASSERT_EQ(buffer->QueryNotify(notify), kOk);
        const NotifyPosition positions[3] = {{0, &events, 0}, {c.halfFrames * 4, &events, 1}, {kNotifyOnStop, &events, 2}};
        ASSERT_EQ(notify->SetNotificationPositions(3, positions), kOk);
        // Playing opens the output, and the chunk size is chosen then from the notification spans.
        ASSERT_EQ(buffer->Play(0, 0, kPlayLooping), kOk);
        EXPECT_TRUE(device->OutputOpen());
        EXPECT_EQ(device->OutputChunkFrames(), c.chunk) << c.halfFrames;
        // The dummy device consumes in real time: the middle position is reached soon.
        int event = EventSet::kTimeout;
        // Allows up to 100 waits of 2 s each, passing over start events, until the middle event
        // arrives.
        for (int i = 0; i < 100 && event != 1; ++i) event = events.WaitAny(2000);
        EXPECT_EQ(event, 1) << c.halfFrames;
        buffer->Stop();
    }
}

TEST(SdlOutputTest, NoDriverMeansNoDevice) {
    // An unknown driver name makes Create fail with kErrNoDriver and leave the pointer empty.
    // Setting the dummy driver again lets Create succeed.
    SetAudioEnvironment("SDL_AUDIODRIVER", "no-such-driver");
    std::shared_ptr<SoundDevice> device;
    EXPECT_EQ(SoundDevice::Create(device), kErrNoDriver);
    EXPECT_FALSE(device);
    SetAudioEnvironment("SDL_AUDIODRIVER", "dummy");
    EXPECT_EQ(SoundDevice::Create(device), kOk);
}

}  // namespace
