// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/audio/sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::audio {

namespace {

constexpr uint32_t kLockFromWriteCursor = 0x1;
constexpr uint32_t kLockEntireBuffer = 0x2;
// Lock slots are shared through Data by a buffer and its duplicates, so a fifth open lock among
// them fails with kErrInvalidCall.
constexpr int kMaxLocks = 4;

// Accepts plain PCM only: mono or stereo, 8 or 16 bits, a rate in range and a BlockAlign matching
// the rest (4 for 16-bit stereo). AvgBytesPerSec is not checked.
bool ValidPcm(const WaveFormat& f) {
    return f.FormatTag == 1 && (f.Channels == 1 || f.Channels == 2) && (f.BitsPerSample == 8 || f.BitsPerSample == 16) &&
           f.SamplesPerSec >= kMinSampleRate && f.SamplesPerSec <= kMaxSampleRate &&
           f.BlockAlign == f.Channels * f.BitsPerSample / 8;
}

// Returns the largest power of two not above v: 300 gives 256, and both 0 and 1 give 1.
uint32_t FloorPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p * 2 <= v) p *= 2;
    return p;
}

void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len) {
    // A negative length is treated as zero bytes.
    static_cast<SoundDevice*>(userdata)->Render(stream, len > 0 ? size_t(len) : 0);
}

}  // namespace

// The bytes and lock slots that DuplicateSoundBuffer shares between a buffer and its duplicates;
// each buffer keeps its own position and notification list.
struct SoundBuffer::Data {
    struct LockRegion {
        bool Used = false;
        uint32_t Offset = 0;
        uint32_t Length = 0;
        void* Part1 = nullptr;
    };
    std::vector<uint8_t> Bytes;
    LockRegion Locks[kMaxLocks];
};

// For 22050, 8 and 2 this gives BlockAlign 2 and AvgBytesPerSec 44100.
WaveFormat MakePcmFormat(uint32_t samplesPerSec, uint16_t bits, uint16_t channels) {
    WaveFormat f;
    f.FormatTag = 1;
    f.Channels = channels;
    f.SamplesPerSec = samplesPerSec;
    f.BitsPerSample = bits;
    f.BlockAlign = uint16_t(channels * bits / 8);
    f.AvgBytesPerSec = f.BlockAlign * samplesPerSec;
    f.ExtraSize = 0;
    return f;
}

void SetAudioEnvironment(const char* name, const char* value) { SDL_setenv(name, value, 1); }

// ---------------------------------------------------------------------------------------------------------
// SoundDevice

SoundDevice::SoundDevice(OutputMode mode) : mode_(mode), primary_(MakePcmFormat(22050, 8, 2)) {
    // Holds one piece of kMaxChunkFrames stereo frames as 32-bit sums; Render mixes a longer
    // callback in several such pieces.
    mix_.assign(size_t(kMaxChunkFrames) * 2, 0);
}

int32_t SoundDevice::Create(std::shared_ptr<SoundDevice>& device, OutputMode mode) {
    // The output is cleared first, so every failure leaves `device` empty.
    device.reset();
    std::shared_ptr<SoundDevice> created(new (std::nothrow) SoundDevice(mode));
    if (!created) return kErrOutOfMemory;
    // Manual mode never touches SDL; the output is then never opened, and nothing calls Render
    // from SDL.
    if (mode == OutputMode::Sdl) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return kErrNoDriver;
        created->sdlInitialised_ = true;
        // A driver can load without any device behind it: only an open proves that sound can be played.
        SDL_AudioSpec want{}, have{};
        want.freq = 22050;
        want.format = AUDIO_U8;
        want.channels = 2;
        want.samples = kMaxChunkFrames;
        want.callback = nullptr;
        const SDL_AudioDeviceID trial = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (trial == 0) return kErrNoDriver;  // `created` quits the subsystem again
        SDL_CloseAudioDevice(trial);
    }
    device = std::move(created);
    return kOk;
}

SoundDevice::~SoundDevice() {
    CloseOutput();
    if (sdlInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int32_t SoundDevice::SetCooperativeLevel(const void*, uint32_t level) {
    // Levels matter to a shared hardware mixer only; every level is accepted and changes nothing here.
    return level >= 1 && level <= 3 ? kOk : kErrInvalidParam;
}

int32_t SoundDevice::CreateSoundBuffer(const BufferDescription& d, std::shared_ptr<SoundBuffer>& buffer) {
    buffer.reset();
    if (d.Size != 20) return kErrInvalidParam;
    if (d.Flags & kFlagPrimaryBuffer) {
        if (d.BufferBytes != 0 || d.Format != nullptr) return kErrInvalidParam;
        // A primary buffer has no bytes and no Data, and is never registered, so Render never
        // mixes it.
        buffer.reset(new (std::nothrow) SoundBuffer(shared_from_this(), true, d.Flags, 0, PrimaryFormat(), nullptr));
        return buffer ? kOk : kErrOutOfMemory;
    }
    if (!d.Format || !ValidPcm(*d.Format)) return kErrBadFormat;
    if (d.BufferBytes < kMinBufferBytes || d.BufferBytes > kMaxBufferBytes) return kErrInvalidParam;
    std::shared_ptr<SoundBuffer::Data> data;
    try {
        data = std::make_shared<SoundBuffer::Data>();
        // Starts as silence: 128 for unsigned 8-bit samples, 0 for signed 16-bit ones.
        data->Bytes.assign(d.BufferBytes, d.Format->BitsPerSample == 8 ? 128 : 0);
        buffer.reset(new SoundBuffer(shared_from_this(), false, d.Flags, d.BufferBytes, *d.Format, std::move(data)));
    } catch (const std::bad_alloc&) {
        buffer.reset();
        return kErrOutOfMemory;
    }
    // The buffer is registered only once it is fully built and under the mix lock, so the callback
    // never sees it half made.
    std::lock_guard lock(mixMutex_);
    secondaries_.push_back(buffer.get());
    buffer->registered_ = true;
    return kOk;
}

int32_t SoundDevice::DuplicateSoundBuffer(const std::shared_ptr<SoundBuffer>& original,
                                          std::shared_ptr<SoundBuffer>& duplicate) {
    duplicate.reset();
    // Only a secondary buffer of this device can be duplicated.
    if (!original || original->primary_ || original->device_.get() != this) return kErrInvalidParam;
    // The duplicate shares the original's Data, so writes and locks through either show in both,
    // while position, play state and notifications stay separate.
    duplicate.reset(new (std::nothrow) SoundBuffer(shared_from_this(), false, original->flags_, original->bytes_,
                                                   original->format_, original->data_));
    if (!duplicate) return kErrOutOfMemory;
    std::lock_guard lock(mixMutex_);
    secondaries_.push_back(duplicate.get());
    duplicate->registered_ = true;
    return kOk;
}

WaveFormat SoundDevice::PrimaryFormat() const {
    // Taken under the mix lock because SetPrimaryFormat changes the format while the callback may
    // be reading it.
    std::lock_guard lock(mixMutex_);
    return primary_;
}

bool SoundDevice::OutputOpen() const {
    std::lock_guard lock(mixMutex_);
    return sdlDevice_ != 0;
}

uint32_t SoundDevice::OutputChunkFrames() const {
    std::lock_guard lock(mixMutex_);
    return chunkFrames_;
}

std::string SoundDevice::DriverName() const {
    if (mode_ == OutputMode::Manual) return "manual";
    const char* name = SDL_GetCurrentAudioDriver();
    // An SDL driver that reports no name gives an empty string.
    return name ? name : "";
}

int32_t SoundDevice::SetPrimaryFormat(const WaveFormat& format) {
    if (!ValidPcm(format)) return kErrBadFormat;
    bool anyPlaying = false;
    uint32_t needed = kMaxChunkFrames;
    {
        std::lock_guard lock(mixMutex_);
        // The same format changes nothing and keeps an open output running.
        if (primary_ == format) return kOk;
    }
    {
        // The output is reopened in the new format; the callback must not run while the format changes.
        std::lock_guard open(openMutex_);
        // The lock order is openMutex_ then mixMutex_, as in EnsureOutputFor. CloseOutput takes
        // the mix lock itself, so it runs before the mix lock is taken here.
        CloseOutput();
        std::lock_guard lock(mixMutex_);
        primary_ = format;
        // The chunk size to reopen with is the smallest one any playing buffer needs; with nothing
        // playing, the output stays closed until the next Play.
        for (SoundBuffer* b : secondaries_) {
            if (b->playing_) {
                anyPlaying = true;
                needed = std::min(needed, ChunkFramesFor(*b));
            }
        }
    }
    // EnsureOutputFor locks openMutex_ again itself, so it is called only after that scope has
    // ended.
    return anyPlaying ? EnsureOutputFor(needed) : kOk;
}

// Called with the mix lock held, because it reads primary_ and the buffer's notification list.
uint32_t SoundDevice::ChunkFramesFor(const SoundBuffer& b) const {
    // The smallest span between two notification positions, measured in output frames; a chunk of at most
    // half of it makes the callback stop at least twice within every span.
    std::vector<uint32_t> offsets;
    for (const NotifyPosition& n : b.notify_) {
        if (n.Offset != kNotifyOnStop) offsets.push_back(n.Offset);
    }
    if (offsets.empty()) return kMaxChunkFrames;
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    // The span that wraps past the ring's end counts too; with a single offset it is the whole
    // ring.
    uint32_t span = b.bytes_ - offsets.back() + offsets.front();
    for (size_t i = 1; i < offsets.size(); ++i) span = std::min(span, offsets[i] - offsets[i - 1]);
    const uint64_t sourceFrames = span / std::max<uint32_t>(1, b.format_.BlockAlign);
    const uint64_t outputFrames = sourceFrames * primary_.SamplesPerSec / std::max<uint32_t>(1, b.format_.SamplesPerSec);
    const uint32_t half = uint32_t(std::min<uint64_t>(outputFrames / 2, kMaxChunkFrames));
    // Example: an 8000-byte 16-bit stereo buffer at 22050 with notifications at 0 and 4000 under a
    // 44100 output. The span is 4000 bytes, or 1000 source frames and 2000 output frames; half of
    // that is 1000, which floors to 512 before the clamp.
    return std::clamp(FloorPowerOfTwo(std::max<uint32_t>(half, 1)), kMinChunkFrames, kMaxChunkFrames);
}

int32_t SoundDevice::EnsureOutputFor(uint32_t neededChunkFrames) {
    if (mode_ == OutputMode::Manual) return kOk;
    std::lock_guard open(openMutex_);
    {
        std::lock_guard lock(mixMutex_);
        // An open output whose chunk is no larger than needed already stops often enough. With a
        // 1024-frame chunk open, a need of 2048 keeps it and a need of 512 reopens it; the chunk
        // never grows back.
        if (sdlDevice_ != 0 && chunkFrames_ <= neededChunkFrames) return kOk;
    }
    CloseOutput();
    return OpenOutput(neededChunkFrames);
}

// The caller holds openMutex_; the format is read under the mix lock because the callback reads it
// too.
int32_t SoundDevice::OpenOutput(uint32_t chunkFrames) {
    SDL_AudioSpec want{}, have{};
    {
        std::lock_guard lock(mixMutex_);
        want.freq = int(primary_.SamplesPerSec);
        want.format = primary_.BitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = uint8_t(primary_.Channels);
    }
    want.samples = uint16_t(chunkFrames);
    want.callback = AudioCallback;
    want.userdata = this;
    // No changes allowed: SDL converts to whatever the hardware takes, and the callback always sees the
    // primary format in chunks of the requested size.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) return kErrNoDriver;
    {
        std::lock_guard lock(mixMutex_);
        sdlDevice_ = id;
        chunkFrames_ = chunkFrames;
        // Sets the time base for GetCurrentPosition before any callback has run.
        lastCallback_ = std::chrono::steady_clock::now();
    }
    // Unpausing starts the callbacks; until then the device is silent.
    SDL_PauseAudioDevice(id, 0);
    return kOk;
}

void SoundDevice::CloseOutput() {
    uint32_t id;
    {
        std::lock_guard lock(mixMutex_);
        id = sdlDevice_;
        // Cleared under the lock, so OutputOpen reports the output closed even before the device
        // has finished closing.
        sdlDevice_ = 0;
        chunkFrames_ = 0;
    }
    // Closing waits for the callback to return, so the mix lock must not be held here.
    if (id != 0) SDL_CloseAudioDevice(id);
}

void SoundDevice::Render(uint8_t* stream, size_t bytes) {
    // The mix lock is held for the whole callback, so every buffer call that takes it waits until
    // the current chunk is mixed.
    std::lock_guard lock(mixMutex_);
    const WaveFormat out = primary_;
    const uint32_t frameBytes = out.BlockAlign;
    const auto now = std::chrono::steady_clock::now();
    lastCallback_ = now;
    // Each buffer counts the source bytes it moves through during this callback;
    // GetCurrentPosition uses the count to estimate what is still unheard.
    for (SoundBuffer* b : secondaries_) b->lastChunkBytes_ = 0;
    const size_t totalFrames = bytes / frameBytes;
    // A piece holds as many frames as the stereo mix buffer; mono output simply uses the first
    // half of it.
    const uint32_t pieceFrames = uint32_t(mix_.size() / 2);
    uint8_t* p = stream;
    for (size_t done = 0; done < totalFrames;) {
        const uint32_t frames = uint32_t(std::min<size_t>(pieceFrames, totalFrames - done));
        std::fill(mix_.begin(), mix_.begin() + size_t(frames) * out.Channels, 0);
        for (SoundBuffer* b : secondaries_) b->MixInto(mix_.data(), frames, out, now);
        const size_t samples = size_t(frames) * out.Channels;
        for (size_t i = 0; i < samples; ++i) {
            // Sums are on the 16-bit scale; several loud buffers can exceed it, so they are
            // clamped.
            const int32_t v = std::clamp(mix_[i], -32768, 32767);
            if (out.BitsPerSample == 8) {
                *p++ = uint8_t((v >> 8) + 128);
            } else {
                // 16-bit output is written low byte first, matching AUDIO_S16LSB.
                const uint16_t u = uint16_t(int16_t(v));
                *p++ = uint8_t(u);
                *p++ = uint8_t(u >> 8);
            }
        }
        done += frames;
    }
    // A partial frame at the end (never asked for by SDL) stays silent.
    std::memset(p, out.BitsPerSample == 8 ? 128 : 0, size_t(stream + bytes - p));
}

// ---------------------------------------------------------------------------------------------------------
// SoundBuffer

SoundBuffer::SoundBuffer(std::shared_ptr<SoundDevice> device, bool primary, uint32_t flags, uint32_t bytes,
                         const WaveFormat& format, std::shared_ptr<Data> data)
    : device_(std::move(device)), primary_(primary), flags_(flags), bytes_(bytes), format_(format),
      data_(std::move(data)) {}

SoundBuffer::~SoundBuffer() {
    // Unregistered buffers (primaries, or those whose creation failed) are not in the list. The
    // device outlives this buffer through device_, so its mutex is still valid here.
    if (!registered_) return;
    std::lock_guard lock(device_->mixMutex_);
    auto& list = device_->secondaries_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// A primary reports the device's current output format.
WaveFormat SoundBuffer::Format() const { return primary_ ? device_->PrimaryFormat() : format_; }

// Tells whether any byte of the frame at `position` lies in an open lock, the ring's wrap
// included. Each check measures the distance from the lock's start modulo the ring. For an
// 8000-byte ring locked from 7000 for 2000 bytes, position 500 is 1500 bytes in and locked, while
// position 1000 is 2000 bytes in and free.
bool SoundBuffer::Locked(uint32_t position) const {
    for (const Data::LockRegion& r : data_->Locks) {
        if (!r.Used) continue;
        const uint32_t first = (position + bytes_ - r.Offset) % bytes_;
        const uint32_t last = (position + format_.BlockAlign - 1 + bytes_ - r.Offset) % bytes_;
        if (first < r.Length || last < r.Length) return true;
    }
    return false;
}

// Fires the positions in (from, to]. A position equal to `from` was already reached by the step
// that arrived there. Offset 0 is treated as the ring's end, so it fires when playback wraps.
void SoundBuffer::ReachPositions(uint32_t from, uint32_t to) {
    for (const NotifyPosition& n : notify_) {
        if (n.Offset == kNotifyOnStop || !n.Events) continue;
        const uint32_t at = n.Offset == 0 ? bytes_ : n.Offset;
        if (from < at && at <= to) n.Events->Signal(n.Index);
    }
}

void SoundBuffer::SignalStop() {
    for (const NotifyPosition& n : notify_) {
        if (n.Offset == kNotifyOnStop && n.Events) n.Events->Signal(n.Index);
    }
}

void SoundBuffer::MixInto(int32_t* mix, uint32_t frames, const WaveFormat& out,
                          std::chrono::steady_clock::time_point) {
    if (!playing_) return;
    const uint32_t align = format_.BlockAlign;
    // Gives the source-to-output rate ratio in 32.32 fixed point. At 22050 into 44100 the step is
    // 2^31, so each source frame plays twice; at 44100 into 22050 it is 2^33, so every other
    // source frame is skipped. No interpolation is done.
    const uint64_t step = (uint64_t(format_.SamplesPerSec) << 32) / out.SamplesPerSec;
    const uint8_t* bytes = data_->Bytes.data();
    for (uint32_t f = 0; f < frames && playing_; ++f) {
        int32_t left = 0, right = 0;
        // When a held buffer's span is not yet written, nothing is added to the mix and the
        // position does not move. HeldFrames reports the source frames this has cost.
        if (hold_ && !spanWritten_[SpanOf(position_)]) {
            heldFraction_ += step;  // silence, and the position waits for the refill
            continue;
        }
        // A frame inside an open lock, or a partial frame at the ring's end, plays as silence
        // while the position still advances.
        if (position_ + align <= bytes_ && !Locked(position_)) {
            const uint8_t* s = bytes + position_;
            if (format_.BitsPerSample == 8) {
                left = (int32_t(s[0]) - 128) << 8;
                right = format_.Channels == 2 ? (int32_t(s[1]) - 128) << 8 : left;
            } else {
                left = int16_t(uint16_t(s[0] | s[1] << 8));
                right = format_.Channels == 2 ? int16_t(uint16_t(s[2] | s[3] << 8)) : left;
            }
        }
        // level_ is 16.16 fixed point: 65536 passes samples unchanged and 32768 halves them.
        left = int32_t((int64_t(left) * level_) >> 16);
        right = int32_t((int64_t(right) * level_) >> 16);
        if (out.Channels == 2) {
            mix[size_t(f) * 2] += left;
            mix[size_t(f) * 2 + 1] += right;
        } else {
            // Mono output takes the average of the two channels.
            mix[f] += (left + right) / 2;
        }
        fraction_ += step;
        // Each whole unit of the fraction moves one frame. Stopping at the ring's end also ends
        // this loop and the outer one, so the rest of the chunk gets nothing from this buffer.
        for (uint64_t advance = fraction_ >> 32; advance > 0 && playing_; --advance) {
            const uint32_t next = position_ + align;
            if (hold_) {
                // Leaving a span uses it up: it must be written again before it is played again.
                const size_t span = SpanOf(position_);
                if (next + align > bytes_ || SpanOf(next) != span) spanWritten_[span] = false;
            }
            lastChunkBytes_ += align;
            if (next + align > bytes_) {
                // The end of the ring (a partial frame at the very end is not played).
                ReachPositions(position_, bytes_);
                if (looping_) {
                    position_ = 0;
                } else {
                    // A buffer that stops at the end is left at position 0, so the next Play
                    // starts from the beginning.
                    position_ = 0;
                    playing_ = false;
                    SignalStop();
                }
            } else {
                ReachPositions(position_, next);
                position_ = next;
            }
        }
        // Only the fractional part carries over to the next output frame.
        fraction_ &= 0xFFFFFFFFu;
    }
}

int32_t SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* length1, void** part2,
                          uint32_t* length2, uint32_t flags) {
    // The outputs are cleared first, so every failure leaves them null and zero.
    if (part1) *part1 = nullptr;
    if (length1) *length1 = 0;
    if (part2) *part2 = nullptr;
    if (length2) *length2 = 0;
    if (primary_) return kErrInvalidCall;
    if (!part1 || !length1) return kErrInvalidParam;
    std::lock_guard lock(device_->mixMutex_);
    // The write cursor is the mixing position, the same value GetCurrentPosition reports as
    // writeCursor.
    if (flags & kLockFromWriteCursor) offset = position_;
    if (flags & kLockEntireBuffer) bytes = bytes_;
    if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return kErrInvalidParam;
    const uint32_t first = std::min(bytes, bytes_ - offset);
    // A lock that wraps needs the second pointer and length: in an 8000-byte ring, 2000 bytes from
    // 7000 give 1000 bytes at 7000 and 1000 bytes at 0.
    if (first < bytes && (!part2 || !length2)) return kErrInvalidParam;
    Data::LockRegion* slot = nullptr;
    for (Data::LockRegion& r : data_->Locks) {
        if (!r.Used) {
            slot = &r;
            break;
        }
    }
    if (!slot) return kErrInvalidCall;
    *part1 = data_->Bytes.data() + offset;
    *length1 = first;
    if (first < bytes) {
        *part2 = data_->Bytes.data();
        *length2 = bytes - first;
    }
    *slot = Data::LockRegion{true, offset, bytes, *part1};
    return kOk;
}

// The slot is found by its first pointer alone; the lengths passed in are ignored.
int32_t SoundBuffer::Unlock(void* part1, uint32_t, void*, uint32_t) {
    if (primary_) return kErrInvalidCall;
    std::lock_guard lock(device_->mixMutex_);
    for (Data::LockRegion& r : data_->Locks) {
        if (r.Used && r.Part1 == part1) {
            // In hold mode, unlocking is what marks the locked spans ready to play.
            if (hold_) MarkWritten(r.Offset, r.Length);
            r = Data::LockRegion{};
            return kOk;
        }
    }
    return kErrInvalidParam;
}

int32_t SoundBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
    if (primary_) return kOk;
    uint32_t needed;
    {
        std::lock_guard lock(device_->mixMutex_);
        // Computed under the mix lock because it reads notify_ and the primary format.
        needed = device_->ChunkFramesFor(*this);
        // Calling Play again while playing only changes whether the buffer loops.
        looping_ = (flags & kPlayLooping) != 0;
        if (!playing_) {
            // Playing before the output opens: its very first callback already takes this buffer's bytes.
            playing_ = true;
            fraction_ = 0;
            // Starting at a notification position reaches it.
            for (const NotifyPosition& n : notify_) {
                // A position equal to the start is signalled here because ReachPositions never
                // fires at its starting point.
                if (n.Offset == position_ && n.Events) n.Events->Signal(n.Index);
            }
        }
    }
    // Called without the mix lock, because EnsureOutputFor takes openMutex_ before mixMutex_.
    const int32_t opened = device_->EnsureOutputFor(needed);
    // When no output can be opened the buffer reports as stopped again.
    if (opened != kOk) {
        std::lock_guard lock(device_->mixMutex_);
        playing_ = false;
    }
    return opened;
}

int32_t SoundBuffer::Stop() {
    if (primary_) return kOk;
    std::lock_guard lock(device_->mixMutex_);
    // Stop keeps the position, so a later Play resumes where playback stopped; the stop
    // notifications fire only if the buffer was playing.
    if (playing_) {
        playing_ = false;
        SignalStop();
    }
    return kOk;
}

int32_t SoundBuffer::SetCurrentPosition(uint32_t position) {
    if (primary_) return kErrInvalidCall;
    std::lock_guard lock(device_->mixMutex_);
    if (position >= bytes_) return kErrInvalidParam;
    // Rounds down to a frame boundary: with BlockAlign 4, 1003 becomes 1000.
    position_ = position - position % format_.BlockAlign;
    fraction_ = 0;
    return kOk;
}

int32_t SoundBuffer::GetCurrentPosition(uint32_t* playCursor, uint32_t* writeCursor) {
    if (primary_) return kErrInvalidCall;
    std::lock_guard lock(device_->mixMutex_);
    uint32_t play = position_;
    // The play cursor trails the mixing position by the part of the last chunk that is not yet
    // heard. Example: 4096 bytes were mixed 0.02 s ago at 88200 bytes a second, so 1764 are heard
    // and 2332 remain. At position 1000 in an 8000-byte ring the play cursor is 6668.
    if (playing_ && lastChunkBytes_ > 0) {
        // The last chunk handed to the device is heard over the time it lasts.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - device_->lastCallback_).count();
        const uint32_t heard = uint32_t(std::min<double>(lastChunkBytes_, elapsed * format_.AvgBytesPerSec));
        const uint32_t behind = lastChunkBytes_ - heard;
        play = (position_ + bytes_ - behind % bytes_) % bytes_;
        play -= play % format_.BlockAlign;
    }
    if (playCursor) *playCursor = play;
    if (writeCursor) *writeCursor = position_;
    return kOk;
}

int32_t SoundBuffer::GetStatus(uint32_t* status) {
    if (!status) return kErrInvalidParam;
    if (primary_) {
        *status = device_->OutputOpen() ? kStatusPlaying | kStatusLooping : 0;
        return kOk;
    }
    std::lock_guard lock(device_->mixMutex_);
    *status = playing_ ? kStatusPlaying | (looping_ ? kStatusLooping : 0) : 0;
    return kOk;
}

int32_t SoundBuffer::SetFormat(const WaveFormat& format) {
    if (!primary_) return kErrInvalidCall;
    return device_->SetPrimaryFormat(format);
}

int32_t SoundBuffer::QueryNotify(std::shared_ptr<SoundNotify>& notify) {
    notify.reset();
    if (primary_ || !(flags_ & kFlagCtrlPositionNotify)) return kErrControlUnavailable;
    // The notify object keeps this buffer alive through its own shared pointer.
    notify.reset(new (std::nothrow) SoundNotify(shared_from_this()));
    return notify ? kOk : kErrOutOfMemory;
}

int32_t SoundBuffer::Query3DBuffer(std::shared_ptr<Buffer3D>& buffer3D) {
    buffer3D.reset();
    if (primary_ || !(flags_ & kFlagCtrl3D)) return kErrControlUnavailable;
    buffer3D.reset(new (std::nothrow) Buffer3D());
    return buffer3D ? kOk : kErrOutOfMemory;
}

int32_t SoundBuffer::Query3DListener(std::shared_ptr<Listener3D>& listener) {
    listener.reset();
    if (!primary_ || !(flags_ & kFlagCtrl3D)) return kErrControlUnavailable;
    listener.reset(new (std::nothrow) Listener3D());
    return listener ? kOk : kErrOutOfMemory;
}

// Spans begin at 0 and at each notification offset, so the list must be set before this call; a
// later change of positions does not rebuild the spans. Every span starts unwritten, so playback
// stays silent until the first Unlock. With 8000 bytes and a notification at 4000 the spans are 0
// to 4000 and 4000 to 8000.
void SoundBuffer::HoldUntilWritten() {
    std::lock_guard lock(device_->mixMutex_);
    if (primary_ || bytes_ == 0) return;
    spanStarts_ = {0};
    for (const NotifyPosition& n : notify_) {
        if (n.Offset != kNotifyOnStop && n.Offset != 0) spanStarts_.push_back(n.Offset);
    }
    std::sort(spanStarts_.begin(), spanStarts_.end());
    spanStarts_.erase(std::unique(spanStarts_.begin(), spanStarts_.end()), spanStarts_.end());
    spanWritten_.assign(spanStarts_.size(), false);
    hold_ = true;
}

uint64_t SoundBuffer::HeldFrames() const {
    std::lock_guard lock(device_->mixMutex_);
    // Held time is counted in source frames, kept in the same 32.32 form as the step.
    return heldFraction_ >> 32;
}

void SoundBuffer::SetLevel(float level) {
    std::lock_guard lock(device_->mixMutex_);
    // Levels are clamped to 0..1 and stored in 16.16 fixed point, rounded: 0.5 becomes 32768.
    level_ = int32_t(std::clamp(level, 0.0f, 1.0f) * 65536.0f + 0.5f);
}

// Gives the index of the last span start not above the position, e.g. 1 for 4500 with starts {0,
// 4000}. The first start is always 0, so the index never goes below zero.
size_t SoundBuffer::SpanOf(uint32_t position) const {
    const auto after = std::upper_bound(spanStarts_.begin(), spanStarts_.end(), position);
    return size_t(after - spanStarts_.begin()) - 1;
}

void SoundBuffer::MarkWritten(uint32_t offset, uint32_t length) {
    // Every span the locked bytes touch, the ring's wrap included.
    for (uint32_t done = 0; done < length;) {
        const uint32_t at = (offset + done) % bytes_;
        const size_t span = SpanOf(at);
        spanWritten_[span] = true;
        const uint32_t end = span + 1 < spanStarts_.size() ? spanStarts_[span + 1] : bytes_;
        done += end - at;
    }
}

int32_t SoundNotify::SetNotificationPositions(uint32_t count, const NotifyPosition* positions) {
    SoundBuffer& b = *buffer_;
    // Every entry is checked before anything changes: each needs events and an offset inside the
    // ring, or the stop marker. A count of 0 clears the list.
    if (count > 0 && !positions) return kErrInvalidParam;
    for (uint32_t i = 0; i < count; ++i) {
        if (!positions[i].Events || (positions[i].Offset != kNotifyOnStop && positions[i].Offset >= b.bytes_)) {
            return kErrInvalidParam;
        }
    }
    std::vector<NotifyPosition> list(positions, positions + count);
    std::lock_guard lock(b.device_->mixMutex_);
    // Positions cannot change while the buffer plays; the copy is made before the lock is taken.
    if (b.playing_) return kErrInvalidCall;
    b.notify_ = std::move(list);
    return kOk;
}

}  // namespace platform::audio
