// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A sound device with looping secondary buffers, the model the player's sound component is written
// against, on top of one SDL2 audio device.
//
// A secondary buffer is a ring of bytes in a PCM format. While it plays, the device's audio callback copies
// its bytes out at the play position and moves two cursors: the write cursor (the next byte the callback
// will take; everything before it has been handed to the device) and the play cursor (the byte being heard,
// interpolated from the time of the last callback). Notification positions turn into auto-reset events when
// the write cursor reaches them; "stop" positions when the buffer stops. Play starts at the current position
// and reaching that position counts, so Play after SetCurrentPosition(0) signals the position 0 at once.
// Lock hands out up to two parts of the ring (the second one after a wrap to the start); until Unlock the
// callback plays silence for locked bytes instead of reading them.
//
// The audio callback only copies and adds samples: it never allocates, decodes or touches a file, and it
// takes one short lock. The SDL device is opened when the first buffer starts playing, with a chunk that is
// at most half of the smallest span between a playing buffer's notification positions (256 frames at
// most), so that every span is crossed by at least two callbacks.
//
// Results follow the usual COM convention: 0 for success, a negative code for a failure.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/event_set.h"

namespace platform::audio {

constexpr int32_t kOk = 0;
constexpr int32_t kErrFail = int32_t(0x80004005);
constexpr int32_t kErrNotImplemented = int32_t(0x80004001);
constexpr int32_t kErrInvalidParam = int32_t(0x80070057);
constexpr int32_t kErrOutOfMemory = int32_t(0x8007000E);
constexpr int32_t kErrNoDriver = int32_t(0x88780078);
constexpr int32_t kErrInvalidCall = int32_t(0x88780032);
constexpr int32_t kErrBadFormat = int32_t(0x88780064);
constexpr int32_t kErrControlUnavailable = int32_t(0x8878001E);

// Buffer description flags.
constexpr uint32_t kFlagPrimaryBuffer = 0x1;
constexpr uint32_t kFlagStatic = 0x2;
constexpr uint32_t kFlagCtrl3D = 0x10;
constexpr uint32_t kFlagCtrlFrequency = 0x20;
constexpr uint32_t kFlagCtrlPan = 0x40;
constexpr uint32_t kFlagCtrlVolume = 0x80;
constexpr uint32_t kFlagCtrlPositionNotify = 0x100;
constexpr uint32_t kFlagStickyFocus = 0x4000;

// Status bits.
constexpr uint32_t kStatusPlaying = 0x1;
constexpr uint32_t kStatusBufferLost = 0x2;
constexpr uint32_t kStatusLooping = 0x4;

constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kNotifyOnStop = 0xFFFFFFFFu;
constexpr uint32_t kCooperativePriority = 2;
constexpr uint32_t kMinBufferBytes = 4;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr uint32_t kMaxChunkFrames = 256;
// The PCM rates a buffer or the output can have; a format outside them is kErrBadFormat.
constexpr uint32_t kMinSampleRate = 100;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr uint32_t kMinChunkFrames = 16;

struct WaveFormat {
    uint16_t FormatTag = 1;  // PCM
    uint16_t Channels = 2;
    uint32_t SamplesPerSec = 22050;
    uint32_t AvgBytesPerSec = 44100;
    uint16_t BlockAlign = 2;
    uint16_t BitsPerSample = 8;
    uint16_t ExtraSize = 0;
    bool operator==(const WaveFormat&) const = default;
};

// A PCM format filled in the usual way from rate, bits and channel count.
WaveFormat MakePcmFormat(uint32_t samplesPerSec, uint16_t bits, uint16_t channels);

struct BufferDescription {
    uint32_t Size = 20;
    uint32_t Flags = 0;
    uint32_t BufferBytes = 0;
    const WaveFormat* Format = nullptr;
};

struct NotifyPosition {
    uint32_t Offset = 0;  // a byte offset, or kNotifyOnStop
    EventSet* Events = nullptr;
    int Index = 0;
};

struct Vector3 {
    float X = 0, Y = 0, Z = 0;
};

// Parameters of a 3D buffer and of the listener. They are kept and handed back, but the device mixes no
// 3D effect: nothing here plays in 3D.
struct Buffer3DParams {
    uint32_t Size = 64;
    Vector3 Position, Velocity;
    uint32_t InsideConeAngle = 360, OutsideConeAngle = 360;
    Vector3 ConeOrientation{0, 0, 1.0f};
    int32_t ConeOutsideVolume = 0;
    float MinDistance = 5.0f, MaxDistance = 100.0f;
    uint32_t Mode = 0;
};
static_assert(sizeof(Buffer3DParams) == 64);

struct Listener3DParams {
    uint32_t Size = 64;
    Vector3 Position, Velocity;
    Vector3 OrientFront{0, 0, 1.0f};
    Vector3 OrientTop{0, 1.0f, 0};
    float DistanceFactor = 1.0f, RolloffFactor = 1.0f, DopplerFactor = 1.0f;
};
static_assert(sizeof(Listener3DParams) == 64);

class SoundBuffer;
class SoundNotify;
template <typename Params>
class Parameters3D;
using Buffer3D = Parameters3D<Buffer3DParams>;
using Listener3D = Parameters3D<Listener3DParams>;

enum class OutputMode {
    Sdl,     // a real SDL audio device (whichever driver SDL_AUDIODRIVER or SDL's own choice gives)
    Manual,  // no SDL device: tests call Render to pull the output
};

class SoundDevice : public std::enable_shared_from_this<SoundDevice> {
public:
    // Creates the device object. With OutputMode::Sdl it fails with kErrNoDriver when SDL has no audio
    // driver or cannot open a device.
    static int32_t Create(std::shared_ptr<SoundDevice>& device, OutputMode mode = OutputMode::Sdl);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    int32_t SetCooperativeLevel(const void* window, uint32_t level);
    int32_t CreateSoundBuffer(const BufferDescription& description, std::shared_ptr<SoundBuffer>& buffer);
    // A second buffer that plays the same bytes with cursors of its own.
    int32_t DuplicateSoundBuffer(const std::shared_ptr<SoundBuffer>& original, std::shared_ptr<SoundBuffer>& duplicate);

    // Mixes `bytes` bytes of output in the primary format into `stream`: what the SDL callback does.
    // Public for tests of OutputMode::Manual devices.
    void Render(uint8_t* stream, size_t bytes);

    // For tests and measurements.
    WaveFormat PrimaryFormat() const;
    bool OutputOpen() const;
    uint32_t OutputChunkFrames() const;
    std::string DriverName() const;

private:
    friend class SoundBuffer;
    friend class SoundNotify;
    SoundDevice(OutputMode mode);
    int32_t OpenOutput(uint32_t chunkFrames);
    void CloseOutput();
    int32_t EnsureOutputFor(uint32_t neededChunkFrames);
    int32_t SetPrimaryFormat(const WaveFormat& format);
    uint32_t ChunkFramesFor(const SoundBuffer& buffer) const;

    const OutputMode mode_;
    bool sdlInitialised_ = false;
    std::mutex openMutex_;          // opening and closing the SDL device (never held by the callback)
    mutable std::mutex mixMutex_;   // the buffer list, every buffer's cursors and locks, the mix scratch
    uint32_t sdlDevice_ = 0;
    uint32_t chunkFrames_ = 0;
    WaveFormat primary_;
    std::vector<SoundBuffer*> secondaries_;
    std::vector<int32_t> mix_;      // accumulated samples of up to kMaxChunkFrames stereo frames
    std::chrono::steady_clock::time_point lastCallback_{};
};

class SoundBuffer : public std::enable_shared_from_this<SoundBuffer> {
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    bool IsPrimary() const { return primary_; }
    uint32_t Flags() const { return flags_; }
    uint32_t BufferBytes() const { return bytes_; }
    WaveFormat Format() const;

    // Locks `bytes` bytes from `offset`: part 1 up to the end of the ring, part 2 from its start.
    int32_t Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* length1, void** part2, uint32_t* length2,
                 uint32_t flags);
    int32_t Unlock(void* part1, uint32_t length1, void* part2, uint32_t length2);
    int32_t Play(uint32_t reserved, uint32_t priority, uint32_t flags);
    int32_t Stop();
    int32_t SetCurrentPosition(uint32_t position);
    int32_t GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor);
    int32_t GetStatus(uint32_t* status);
    // Primary buffer only: the output format.
    int32_t SetFormat(const WaveFormat& format);
    // The notification interface (buffers made with kFlagCtrlPositionNotify).
    int32_t QueryNotify(std::shared_ptr<SoundNotify>& notify);
    // The 3D interfaces: of a buffer made with kFlagCtrl3D, of the listener of a primary buffer made so.
    int32_t Query3DBuffer(std::shared_ptr<Buffer3D>& buffer3D);
    int32_t Query3DListener(std::shared_ptr<Listener3D>& listener);

    // A stream that must never repeat itself: the ring is cut into spans at its notification positions
    // (set them first), and a span counts as written once a Lock of some of its bytes has been unlocked,
    // and as used up once the write cursor has left it. Reaching a span that is not written (its refill is
    // late) the buffer holds its position and plays silence until the span is written, so that a late
    // refill costs a stretch of silence, never sound that was played already. Every span starts unwritten.
    void HoldUntilWritten();
    // Buffer frames of silence played while held since the buffer was made.
    uint64_t HeldFrames() const;
    // The level the buffer's samples are mixed at, 0 to 1 (1 when made); the cursors move as at any level.
    void SetLevel(float level);

private:
    friend class SoundDevice;
    friend class SoundNotify;
    struct Data;
    SoundBuffer(std::shared_ptr<SoundDevice> device, bool primary, uint32_t flags, uint32_t bytes,
                const WaveFormat& format, std::shared_ptr<Data> data);

    // Under the device's mix lock.
    void MixInto(int32_t* mix, uint32_t frames, const WaveFormat& out, std::chrono::steady_clock::time_point now);
    void ReachPositions(uint32_t from, uint32_t to);  // the write cursor moved from `from` (exclusive) to `to`
    void SignalStop();
    bool Locked(uint32_t position) const;

    std::shared_ptr<SoundDevice> device_;
    const bool primary_;
    const uint32_t flags_;
    const uint32_t bytes_;
    WaveFormat format_;
    std::shared_ptr<Data> data_;  // shared with duplicates
    bool registered_ = false;
    // Cursors and state, under the device's mix lock.
    uint32_t position_ = 0;       // write cursor
    uint64_t fraction_ = 0;       // 32.32 position between source frames when the rates differ
    uint32_t lastChunkBytes_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    std::vector<NotifyPosition> notify_;
    // Under HoldUntilWritten: where each span starts (ascending, the first at 0) and whether it is written.
    bool hold_ = false;
    std::vector<uint32_t> spanStarts_;
    std::vector<bool> spanWritten_;
    uint64_t heldFraction_ = 0;   // 32.32 buffer frames held
    int32_t level_ = 65536;       // 16.16
    size_t SpanOf(uint32_t position) const;
    void MarkWritten(uint32_t offset, uint32_t length);
};

class SoundNotify {
public:
    // Only while the buffer is stopped; offsets must lie inside the buffer (or be kNotifyOnStop).
    int32_t SetNotificationPositions(uint32_t count, const NotifyPosition* positions);

private:
    friend class SoundBuffer;
    explicit SoundNotify(std::shared_ptr<SoundBuffer> buffer) : buffer_(std::move(buffer)) {}
    std::shared_ptr<SoundBuffer> buffer_;
};

// The 3D interface of a buffer (Buffer3D) or of the listener (Listener3D): it keeps its parameters.
template <typename Params>
class Parameters3D {
public:
    int32_t GetAllParameters(Params* params) {
        if (!params) return kErrInvalidParam;
        std::lock_guard lock(mutex_);
        *params = params_;
        return kOk;
    }
    // `apply` (immediately or deferred) changes nothing: no 3D effect is mixed.
    int32_t SetAllParameters(const Params& params, uint32_t /*apply*/) {
        if (params.Size != sizeof(Params)) return kErrInvalidParam;
        std::lock_guard lock(mutex_);
        params_ = params;
        return kOk;
    }

private:
    friend class SoundBuffer;
    Parameters3D() = default;
    std::mutex mutex_;
    Params params_;
};

// Sets an environment variable for SDL before its audio subsystem starts (SDL_AUDIODRIVER,
// SDL_DISKAUDIOFILE, ...): tests choose the driver with it.
void SetAudioEnvironment(const char* name, const char* value);

}  // namespace platform::audio
