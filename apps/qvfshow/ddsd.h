// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// ddsd: the player's small sound component. One TDDSD owns the sound device, its primary buffer, a fixed
// array of playback channels and, with 3D sound on, a listener. Waves own a secondary buffer; a streaming
// wave's buffer loops in two halves, and a thread of the wave (TDDSDNotifyThread) wakes when the play
// position reaches the start or the middle of the buffer and asks the wave's owner, through OnNotify, to
// refill the half that has just been played. Requests alternate strictly: second half, first half, second
// half, ..., always beginning with a start-position event.
//
// Every checked call of the sound device goes through DDSDCheck, which logs, raises or ends the program as
// the unit-wide debug switches say. In qvfshow the switches are [dsoHaltOnError]: a failed call ends the
// program without a word, and the "ddsd.debug" log is never written.
//
// 3D sound (channel 3D buffers, TDDSDParams3D, TDDSDListener) and static waves are carried along; the device
// keeps 3D parameters but mixes no 3D effect.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/sound_device.h"
#include "platform/clock/event_set.h"

class QWidget;

namespace qvfshow {

// TDDSDDebugOption: a set of these flags, one byte.
enum TDDSDDebugFlag : uint8_t {
    dsoHaltOnError = 1 << 0,
    dsoDebugMessage = 1 << 1,
    dsoExceptOnError = 1 << 2,
};
using TDDSDDebugOption = uint8_t;

class EDDSD : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns `result`; a non-zero one is reported as `text` plus "(Error Code(%X))" through DDSDDebug and ends
// the program when halting is on.
int32_t DDSDCheck(int32_t result, const std::string& text);
// Writes `text` to "ddsd.debug" when logging is on; raises EDDSD with it when raising is on.
void DDSDDebug(const std::string& text);
// Whether DDSDDebug would do anything (so that callers build their texts only then).
bool DDSDDebugActive();

// The folder of "ddsd.debug": the program's own folder unless a test chose another.
void SetDDSDLogFolder(const std::filesystem::path& folder);
std::filesystem::path DDSDLogPath();
// What ending the program means: by default the process ends at once with exit code 0. Tests put in a
// handler of their own (nullptr restores the default).
void SetDDSDHaltHandler(void (*handler)());
// The message of the last EDDSD raised (empty when none).
std::string DDSDLastExceptionMessage();

class TDDSD;
class TDDSDChannel;
class TDDSDGenWave;
class TDDSDNotifyThread;

// OnNotify(Sender, Channel, Offset, Length): refill Length bytes of Sender's buffer from Offset.
using TDDSDNotifyEvent = std::function<void(TDDSDGenWave* Sender, TDDSDChannel* Channel, uint32_t Offset, uint32_t Length)>;

class TDDSDParams3D {
public:
    explicit TDDSDParams3D(TDDSDChannel* Channel) : FChannel(Channel) {}
    TDDSDChannel* FChannel;
    platform::audio::Buffer3DParams FParams;  // size 64, cones 360, orientation (0,0,1), distances 5 and 100
};

class TDDSDListener {
public:
    // Sends its parameters to the owner's 3D listener at once.
    explicit TDDSDListener(TDDSD* Owner);
    TDDSD* FOwner;
    platform::audio::Listener3DParams FParams;  // size 64, front (0,0,1), top (0,1,0), factors 1.0
};

class TDDSD {
public:
    // `Owner` is the window whose handle sets the cooperative level (may be null).
    explicit TDDSD(QWidget* Owner);
    virtual ~TDDSD();
    TDDSD(const TDDSD&) = delete;
    TDDSD& operator=(const TDDSD&) = delete;

    // Builds channels, device, cooperative level, primary buffer (and the 3D listener). False only when
    // the device cannot be created; the component then stays usable and silent.
    bool Initialize();
    // The hook run after the component was read from a stored form: applies DebugOption, then Initialize.
    void Loaded();
    // Channels 0 to ChannelCount - 1; another index is reported and gives nullptr.
    TDDSDChannel* GetChannel(uint32_t Index);
    void SetPrimaryFormat(uint32_t SampleRate, uint16_t Bits, bool Stereo);

    uint32_t ChannelCount() const { return FChannelCount; }
    void SetChannelCount(uint32_t Value) { FChannelCount = Value; }
    bool Use3D() const { return FUse3D; }
    void SetUse3D(bool Value) { FUse3D = Value; }
    bool StickyFocus() const { return FStickyFocus; }
    void SetStickyFocus(bool Value) { FStickyFocus = Value; }
    TDDSDDebugOption DebugOption() const { return FDebugOption; }
    // Also sets the unit-wide switches: the last setting of any component wins.
    void SetDebugOption(TDDSDDebugOption Value);

    bool Initialized() const { return FInitialized; }
    // Where the device sends its output (tests choose the manual output); read by Initialize.
    void SetOutputMode(platform::audio::OutputMode Mode) { FOutputMode = Mode; }
    const std::shared_ptr<platform::audio::SoundDevice>& Device() const { return FDevice; }
    const std::shared_ptr<platform::audio::Listener3D>& Listener3D() const { return F3DListener; }

private:
    QWidget* FOwner;
    std::shared_ptr<platform::audio::SoundDevice> FDevice;
    std::shared_ptr<platform::audio::SoundBuffer> FPrimary;
    std::shared_ptr<platform::audio::Listener3D> F3DListener;
    std::vector<std::unique_ptr<TDDSDChannel>> FChannels;
    uint32_t FChannelCount = 8;
    bool FInitialized = false;
    bool FUse3D = false;
    std::unique_ptr<TDDSDListener> FListener;
    bool FStickyFocus = true;
    TDDSDDebugOption FDebugOption = dsoHaltOnError;
    platform::audio::OutputMode FOutputMode = platform::audio::OutputMode::Sdl;
};

class TDDSDGenWave {
public:
    // A wave of `BufferBytes` bytes of PCM. With an owner that is not initialized the wave has no buffer
    // and all its operations do nothing. A streaming wave starts its notify thread at once.
    TDDSDGenWave(TDDSD* Owner, uint32_t SampleRate, int16_t Bits, bool Stereo, uint32_t BufferBytes, bool Control3D,
                 bool Streaming);
    // Ends the notify thread (waiting for a refill in progress), detaches the wave from its channel and
    // releases the buffer. Free waves before their component.
    virtual ~TDDSDGenWave();
    TDDSDGenWave(const TDDSDGenWave&) = delete;
    TDDSDGenWave& operator=(const TDDSDGenWave&) = delete;

    // Copies Length bytes from Source into the buffer at Offset, wrapping to the buffer's start.
    void WriteData(uint32_t Offset, const void* Source, uint32_t Length);
    // Sets or (with an empty event) clears the refill handler. A handler call in progress on the notify
    // thread finishes before this returns, so after clearing no refill runs any more. Not to be called from
    // inside the handler.
    void SetOnNotify(TDDSDNotifyEvent Handler);
    // On the notify thread: calls OnNotify for the half the thread asks for (its Half()).
    void DoNotify(bool SecondHalf);

    bool Streaming() const { return FStreaming; }
    uint32_t HalfLen() const { return FHalfLen; }
    uint32_t BufferBytes() const { return FBufferBytes; }
    bool Control3D() const { return FControl3D; }
    const platform::audio::WaveFormat& Format() const { return FFormat; }
    TDDSD* Owner() const { return FOwner; }
    TDDSDChannel* Channel() const { return FChannel; }
    const std::shared_ptr<platform::audio::SoundBuffer>& Buffer() const { return FBuffer; }
    TDDSDNotifyThread* Thread() const { return FThread.get(); }

private:
    friend class TDDSDChannel;
    friend class TDDSDNotifyThread;

    std::shared_ptr<platform::audio::SoundBuffer> FBuffer;
    platform::audio::WaveFormat FFormat;
    uint32_t FBufferBytes;
    TDDSD* FOwner;
    bool FStreaming;
    bool FControl3D;
    uint32_t FHalfLen = 0;
    std::shared_ptr<platform::audio::SoundNotify> FNotify;
    platform::EventSet FEvents{3};  // start, middle, stop
    std::unique_ptr<TDDSDNotifyThread> FThread;
    std::mutex FNotifyMutex;        // guards OnNotify and is held while it runs
    TDDSDNotifyEvent FOnNotify;
    TDDSDChannel* FChannel = nullptr;
};

// The streaming PCM wave: no 3D control.
class TDDSDWaveData : public TDDSDGenWave {
public:
    TDDSDWaveData(TDDSD* Owner, uint32_t SampleRate, int16_t Bits, bool Stereo, uint32_t BufferBytes)
        : TDDSDGenWave(Owner, SampleRate, Bits, Stereo, BufferBytes, false, true) {}
};

class TDDSDNotifyThread {
public:
    // Starts the thread at once.
    explicit TDDSDNotifyThread(TDDSDGenWave* Wave);
    ~TDDSDNotifyThread();
    TDDSDNotifyThread(const TDDSDNotifyThread&) = delete;
    TDDSDNotifyThread& operator=(const TDDSDNotifyThread&) = delete;

    // Asks the thread to end and wakes it; WaitFor then joins it.
    void Terminate();
    void WaitFor();
    // True when the last refill request was for the second half.
    bool Half() const { return FHalf.load(); }
    // An exception that ended the thread body (with raising on, every debug text raises one).
    std::exception_ptr FatalException() const;

private:
    void Execute();

    TDDSDGenWave* FWave;
    std::atomic<bool> FHalf{false};
    std::atomic<bool> FTerminated{false};
    mutable std::mutex FFatalMutex;
    std::exception_ptr FFatal;
    std::thread FThread;
};

class TDDSDChannel {
public:
    explicit TDDSDChannel(TDDSD* Owner);
    ~TDDSDChannel();
    TDDSDChannel(const TDDSDChannel&) = delete;
    TDDSDChannel& operator=(const TDDSDChannel&) = delete;

    // Attaches a wave (nullptr leaves the channel without a buffer). A streaming wave is played from its own
    // buffer; a static wave from a duplicate of it.
    void setWaveData(TDDSDGenWave* Wave);
    // From position 0, looping.
    void Play();
    void Stop();
    // Playing (bit 0), buffer lost (bit 1), looping (bit 2); 0 without a buffer.
    uint32_t GetStatus();
    void SetParams3D(const TDDSDParams3D& Source);

    TDDSDGenWave* Wave() const { return FWave; }
    bool Streaming() const { return FStreaming; }
    bool Is3D() const { return FIs3D; }
    uint32_t Frequency() const { return FFrequency; }
    TDDSDParams3D& Params3D() { return *FParams3D; }
    const std::shared_ptr<platform::audio::SoundBuffer>& Buffer() const { return FBuffer; }

private:
    friend class TDDSDGenWave;
    // The wave is being freed: stop and forget it and its buffer.
    void WaveFreed(TDDSDGenWave* Wave);
    // Forget the wave and its buffer without stopping it.
    void Forget(TDDSDGenWave* Wave);

    std::shared_ptr<platform::audio::SoundBuffer> FBuffer;
    std::shared_ptr<platform::audio::Buffer3D> F3DBuffer;
    bool FIs3D = false;
    TDDSD* FOwner;
    uint32_t FFrequency = 0;
    TDDSDGenWave* FWave = nullptr;
    std::unique_ptr<TDDSDParams3D> FParams3D;
    bool FStreaming = false;
};

}  // namespace qvfshow
