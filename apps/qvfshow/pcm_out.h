// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TPCMOut: the movie's sound as one continuous stream of 16-bit stereo PCM through the ddsd component. Its
// looping buffer holds exactly two audio blocks; the first half starts silent, and each time the notify
// thread reports a half played, the next decoded block from the audio reader goes into it (silence after
// the last block). The first decoded block is therefore heard one block duration after Start, which is the
// delay the player's clock adds.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apps/qvfshow/audio_reader.h"
#include "apps/qvfshow/ddsd.h"
#include "platform/clock/tick_clock.h"

class QWidget;

namespace qvfshow {

class TPCMOut {
public:
    // `Reader` delivers the decoded blocks (on the notify thread). `ProcessMessages` keeps the window alive
    // while Stop waits (the toolkit's pending messages by default).
    TPCMOut(QWidget* Owner, TAudioBlockSource& Reader, platform::TickClock& Clock = platform::RealClock(),
            platform::audio::OutputMode Output = platform::audio::OutputMode::Sdl,
            std::function<void()> ProcessMessages = {});
    ~TPCMOut();
    TPCMOut(const TPCMOut&) = delete;
    TPCMOut& operator=(const TPCMOut&) = delete;

    // HalfBlockFrames: AudioFrameLength div 2. False without a sound device, when the blocks are too short
    // to carry a sample frame (AudioFrameLength below 2) and when the device cannot play SampleRate (below
    // 100 Hz): the stream then stays silent.
    bool Open(int32_t HalfBlockFrames, uint16_t SampleRate);
    // Builds the streaming wave, writes the silent first half and starts looping playback. An existing wave
    // is freed first, so Start also restarts a suspended stream. `FirstSample` is the movie sample the reader
    // delivers first (0 unless a jump or a pause moved it); it only serves Suspend's answer.
    void Start(uint64_t FirstSample = 0);
    // Stops the stream where it is and waits for a refill in progress, without freeing the wave: a pause or
    // a jump, which repositions the reader and calls Start again. Returns the movie sample that would have
    // been played next (every sample before it has gone to the device), or nothing without a stream.
    std::optional<uint64_t> Suspend();
    // The wave's OnNotify: refills Length bytes from Offset (notify thread).
    void BufferNotify(TDDSDGenWave* Sender, TDDSDChannel* Channel, uint32_t Offset, uint32_t Length);
    // Stops playback and frees the wave once the notify thread is idle, processing window messages while
    // it waits (until the channel reports stopped, then 200 ms more).
    void Stop();
    // Frees the sound component.
    void Close();

    // The level the stream is heard at, 0 to 1 (muting is level 0): only the samples' size changes, the
    // stream and its refills go on as at any level. Kept across Start.
    void SetLevel(float Level);
    // Movie samples of silence the stream has held for since Start, each where a refill came too late to
    // play its half in time: the picture clock waits as long.
    uint64_t HeldSamples() const;

    TDDSD* DDSD() const { return FDDSD.get(); }
    TDDSDWaveData* Wave() const { return FWave.get(); }
    bool Feeding() const { return FFeeding; }
    int32_t QuarterLen() const { return FQuarterLen; }

private:
    QWidget* FOwner;
    TAudioBlockSource& FReader;
    platform::TickClock& FClock;
    platform::audio::OutputMode FOutput;
    std::function<void()> FProcessMessages;

    std::unique_ptr<TDDSD> FDDSD;
    uint16_t FSampleRate = 0;
    std::unique_ptr<TDDSDWaveData> FWave;
    std::atomic<bool> FFeeding{false};
    std::atomic<bool> FInNotify{false};
    int32_t FQuarterLen = 0;
    float FLevel = 1.0f;
    // Which movie samples each half of the buffer holds: written by the refills, read by Suspend once no
    // refill runs (clearing the handler orders the two).
    static constexpr uint64_t kSilentHalf = UINT64_MAX;
    uint64_t FFirstSample = 0;
    uint64_t FNextDeliverySample = 0;
    uint64_t FHalfSample[2] = {kSilentHalf, kSilentHalf};
    // The samples Start and the refills write: 256 KiB, or more when a block needs it; sized by Open, so
    // that nothing is allocated while streaming.
    std::vector<uint8_t> FScratch;
};

}  // namespace qvfshow
