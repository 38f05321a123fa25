// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/ddsd.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/shell/app_shell.h"

namespace qvfshow {

namespace audio = platform::audio;

namespace {

// The unit-wide switches, shared by every component and thread; the last DebugOption set wins.
std::atomic<bool> gHalt{true};
// Logging and raising start off. DDSDDebugActive reads only these two, so while both are off,
// callers skip building their debug texts.
std::atomic<bool> gLog{false};
std::atomic<bool> gRaise{false};

std::mutex gLogMutex;  // the line counter, the log file and its folder
// Counts the lines written since the run began or since the folder was last set. At 0, the next
// DDSDDebug truncates the file instead of appending to it.
int32_t gLineCounter = 0;
std::filesystem::path gLogFolder;
// False until the folder is first needed or set. LogPathLocked fills it from the program's path
// only once, so a folder chosen earlier through SetDDSDLogFolder is kept.
bool gLogFolderSet = false;

// The caller must hold gLogMutex, because on first use this writes gLogFolder and gLogFolderSet.
std::filesystem::path LogPathLocked() {
    if (!gLogFolderSet) {
        gLogFolder = platform::ProgramPath().parent_path();
        gLogFolderSet = true;
    }
    return gLogFolder / "ddsd.debug";
}

// Guards gLastException, which the notify thread may write through DDSDDebug while another thread
// reads it through DDSDLastExceptionMessage.
std::mutex gExceptionMutex;
std::string gLastException;

// Atomic, so SetDDSDHaltHandler on one thread and Halt on another need no lock. Halt loads it once
// into a local, so a handler cleared in between is never called as null.
std::atomic<void (*)()> gHaltHandler{nullptr};

void Halt() {
    if (auto handler = gHaltHandler.load()) {
        handler();
        return;
    }
    // The check may fail on the notify thread while the window thread runs: end at once, without running
    // static destructors under the feet of the other thread.
    std::fflush(nullptr);
    std::quick_exit(0);
}

// Longer texts are cut. vsnprintf stops at the array's size and ends the text with a zero, so the
// returned string holds at most 511 characters.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Release of an interface: cannot fail here, but is checked like the other calls.
template <typename T>
int32_t Release(std::shared_ptr<T>& p) {
    p.reset();
    return audio::kOk;
}

}  // namespace

// Zero passes silently. A failure goes through DDSDDebug first, so with raising on, the exception
// leaves before the halt test. Example: result -2 appends "(Error Code(FFFFFFFE))" to the text.
int32_t DDSDCheck(int32_t result, const std::string& text) {
    if (result == 0) return 0;
    DDSDDebug(text + Format("(Error Code(%X))", uint32_t(result)));
    if (gHalt) Halt();
    return result;
}

bool DDSDDebugActive() { return gLog || gRaise; }

// Logging comes before raising, so with both on, the line is written and then EDDSD is thrown. If
// the file cannot be opened or written, a runtime_error leaves instead and the raise below is
// skipped.
void DDSDDebug(const std::string& text) {
    if (gLog) {
        std::lock_guard lock(gLogMutex);
        const std::filesystem::path path = LogPathLocked();
        // The first line of a run starts the file afresh; later lines are appended.
        std::ofstream out(path, std::ios::binary | (gLineCounter == 0 ? std::ios::trunc : std::ios::app));
        if (!out) throw std::runtime_error("cannot open " + path.string());
        // Incremented before writing, so the first line of a file is numbered 00001.
        ++gLineCounter;
        out << Format("debug#%.5d ... ", gLineCounter) << text << "\r\n";
        // Closing here flushes now, so a failed write shows in fail() and is thrown instead of
        // being lost in the destructor.
        out.close();
        if (out.fail()) throw std::runtime_error("cannot write " + path.string());
    }
    if (gRaise) {
        {
            std::lock_guard lock(gExceptionMutex);
            // Stored before the throw, so the message stays readable through
            // DDSDLastExceptionMessage even when the exception is caught on another thread, such
            // as the notify thread.
            gLastException = text;
        }
        throw EDDSD(text);
    }
}

void SetDDSDLogFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(gLogMutex);
    gLogFolder = folder;
    gLogFolderSet = true;
    // With the counter back at 0, the next line starts a fresh file in the new folder.
    gLineCounter = 0;
}


std::filesystem::path DDSDLogPath() {
    // Locks because LogPathLocked may fill in the default folder.
    std::lock_guard lock(gLogMutex);
    return LogPathLocked();
}

void SetDDSDHaltHandler(void (*handler)()) { gHaltHandler = handler; }

std::string DDSDLastExceptionMessage() {
    std::lock_guard lock(gExceptionMutex);
    return gLastException;
}

// ---------------------------------------------------------------------------------------------------------

TDDSDListener::TDDSDListener(TDDSD* Owner) : FOwner(Owner) {
    // The listener exists only if Initialize obtained one; otherwise the parameters stay unsent.
    if (const auto& listener = Owner->Listener3D()) {
        DDSDCheck(listener->SetAllParameters(FParams, 0), "Listenerに指定されたパラメータが不適切です");
    }
}

TDDSD::TDDSD(QWidget* Owner) : FOwner(Owner) {
    FChannelCount = 8;
    FStickyFocus = true;
    FUse3D = false;
    // Sets the unit-wide switches as well, so they match this component's defaults from
    // construction on.
    SetDebugOption(dsoHaltOnError);
}

void TDDSD::SetDebugOption(TDDSDDebugOption Value) {
    FDebugOption = Value;
    // Each switch is set or cleared, so a component with fewer flags turns off switches that
    // another component set.
    gHalt = (Value & dsoHaltOnError) != 0;
    gLog = (Value & dsoDebugMessage) != 0;
    gRaise = (Value & dsoExceptOnError) != 0;
}

bool TDDSD::Initialize() {
    // Channels are rebuilt before the device is created. A failed device therefore still leaves
    // ChannelCount channels, without buffers, and GetChannel works either way.
    FChannels.clear();
    FChannels.reserve(FChannelCount);
    for (uint32_t i = 0; i < FChannelCount; ++i) FChannels.push_back(std::make_unique<TDDSDChannel>(this));

    // Dependents are released before the device they came from: the listener, then the primary
    // buffer.
    FListener.reset();
    F3DListener.reset();
    FPrimary.reset();
    FDevice.reset();
    // After a failed Create, waves built later get no buffer, and SetPrimaryFormat does nothing.
    if (audio::SoundDevice::Create(FDevice, FOutputMode) != audio::kOk) {
        FInitialized = false;
        return false;
    }
    // Set before the checked calls. With halting off, a failed cooperative level or primary buffer
    // still leaves the component initialized, which is why later code tests FPrimary itself.
    FInitialized = true;
    DDSDCheck(FDevice->SetCooperativeLevel(FOwner, audio::kCooperativePriority),
              "DirectSoundの協調レベルの設定に失敗しました");
    audio::BufferDescription description;
    description.Size = 20;
    description.Flags = audio::kFlagPrimaryBuffer | (FUse3D ? audio::kFlagCtrl3D : 0);
    // A primary buffer gets no size or format here; its format can be set afterwards through
    // SetPrimaryFormat.
    description.BufferBytes = 0;
    description.Format = nullptr;
    DDSDCheck(FDevice->CreateSoundBuffer(description, FPrimary), "一次バッファの作成に失敗しました");
    // A listener needs both 3D on and a primary buffer.
    if (FUse3D && FPrimary) {
        DDSDCheck(FPrimary->Query3DListener(F3DListener), "DirectSound3D Listenerの作成に失敗しました");
        FListener = std::make_unique<TDDSDListener>(this);
    }
    return true;
}

void TDDSD::Loaded() {
    // Applies this component's stored value again, so the switches follow it rather than whichever
    // component set them last.
    SetDebugOption(FDebugOption);
    Initialize();
}

TDDSDChannel* TDDSD::GetChannel(uint32_t Index) {
    // Both bounds are tested. If SetChannelCount raised the count without a new Initialize,
    // indexes past the built channels are still refused. Example: with a count of 8, index 8 is
    // reported as outside 0 to 7.
    if (Index < FChannelCount && Index < FChannels.size()) return FChannels[Index].get();
    DDSDDebug(Format("チャンネル番号%dは無効です、%d～%dの範囲で指定してください", int32_t(Index), 0,
                     int32_t(FChannelCount) - 1));
    // Without halting, the caller gets nullptr and must test for it.
    if (gHalt) Halt();
    return nullptr;
}

void TDDSD::SetPrimaryFormat(uint32_t SampleRate, uint16_t Bits, bool Stereo) {
    // With no device or no primary buffer, the call is dropped without a report.
    if (!FInitialized || !FPrimary) return;
    const audio::WaveFormat format = audio::MakePcmFormat(SampleRate, Bits, Stereo ? 2 : 1);
    DDSDCheck(FPrimary->SetFormat(format), "プライマリ・バッファのフォーマットの設定に失敗しました");
}

TDDSD::~TDDSD() {
    // Every channel that was built is freed, whatever ChannelCount says now.
    FChannels.clear();
    FListener.reset();
    DDSDCheck(Release(F3DListener), "DirectSound3D Listnerの解放に失敗しました");
    DDSDCheck(Release(FPrimary), "一次バッファの解放に失敗しました");
    DDSDCheck(Release(FDevice), "DirectSoundの解放に失敗しました");
}

// ---------------------------------------------------------------------------------------------------------

TDDSDGenWave::TDDSDGenWave(TDDSD* Owner, uint32_t SampleRate, int16_t Bits, bool Stereo, uint32_t BufferBytes,
                           bool Control3D, bool Streaming)
    : FBufferBytes(BufferBytes), FOwner(Owner), FStreaming(Streaming), FControl3D(Control3D) {
    FOnNotify = nullptr;
    // Returning here leaves no buffer, no notify object and no thread, so the destructor only
    // detaches the wave from a channel.
    if (!FOwner || !FOwner->Initialized()) return;

    const uint16_t channels = Stereo ? 2 : 1;
    FFormat.FormatTag = 1;
    FFormat.Channels = channels;
    FFormat.SamplesPerSec = SampleRate;
    // Bytes per sample frame. Stereo 16-bit gives 2 * 16 / 8 = 4, and at 44100 Hz AvgBytesPerSec
    // becomes 176400.
    FFormat.BlockAlign = uint16_t(channels * Bits / 8);
    FFormat.AvgBytesPerSec = FFormat.BlockAlign * SampleRate;
    FFormat.BitsPerSample = uint16_t(Bits);
    FFormat.ExtraSize = 0;

    uint32_t flags;
    // Four cases: static or streaming, with or without 3D. Streaming replaces the static flag with
    // position notification, and 3D drops pan control.
    if (!Streaming && !Control3D) {
        flags = audio::kFlagStatic | audio::kFlagCtrlFrequency | audio::kFlagCtrlPan | audio::kFlagCtrlVolume;
    } else if (Streaming && !Control3D) {
        flags = audio::kFlagCtrlPositionNotify | audio::kFlagCtrlFrequency | audio::kFlagCtrlPan | audio::kFlagCtrlVolume;
    } else if (!Streaming) {
        flags = audio::kFlagStatic | audio::kFlagCtrl3D | audio::kFlagCtrlFrequency | audio::kFlagCtrlVolume;
    } else {
        flags = audio::kFlagCtrlPositionNotify | audio::kFlagCtrl3D | audio::kFlagCtrlFrequency | audio::kFlagCtrlVolume;
    }
    // Added in all four cases when the owner asks for it.
    if (FOwner->StickyFocus()) flags |= audio::kFlagStickyFocus;

    audio::BufferDescription description;
    description.Size = 20;
    description.Flags = flags;
    description.BufferBytes = BufferBytes;
    description.Format = &FFormat;
    DDSDCheck(FOwner->Device()->CreateSoundBuffer(description, FBuffer), "サウンドバッファの作成に失敗しました");
    // Static waves stop here. So does a streaming wave whose buffer could not be created, which
    // then has no thread.
    if (!Streaming || !FBuffer) return;

    // An odd size leaves the extra byte to the second half. Example: 4097 bytes gives a first half
    // of 2048 and a second half of 2049, the lengths DoNotify passes on.
    FHalfLen = BufferBytes / 2;
    FEvents.ResetAll();
    DDSDCheck(FBuffer->QueryNotify(FNotify), "DirectSoundNotifyオブジェクトの作成に失敗しました");
    if (FNotify) {
        // Event indexes 0, 1 and 2 match kStart, kMiddle and kStop in Execute.
        const audio::NotifyPosition positions[3] = {
            {0, &FEvents, 0},
            {FHalfLen, &FEvents, 1},
            {audio::kNotifyOnStop, &FEvents, 2},
        };
        DDSDCheck(FNotify->SetNotificationPositions(3, positions), "NotifyPositionの設定に失敗しました");
    }
    // Started even when no notify object was obtained; the thread then only times out every 100 ms
    // until it is ended.
    FThread = std::make_unique<TDDSDNotifyThread>(this);
}

TDDSDGenWave::~TDDSDGenWave() {
    // The thread ends first, so no refill runs on a wave being torn down.
    if (FThread) {
        FThread->Terminate();
        FThread->WaitFor();
        FThread.reset();
    }
    // The channel stops and drops its share of the buffer before the wave releases its own.
    if (FChannel) FChannel->WaveFreed(this);
    if (FOwner && FOwner->Initialized() && FBuffer) {
        FNotify.reset();
        DDSDCheck(Release(FBuffer), "二次バッファの解放に失敗しました");
    }
}

void TDDSDGenWave::SetOnNotify(TDDSDNotifyEvent Handler) {
    std::lock_guard lock(FNotifyMutex);
    FOnNotify = std::move(Handler);
}

void TDDSDGenWave::DoNotify(bool SecondHalf) {
    // Held while the handler runs, which is what makes SetOnNotify wait for a refill in progress.
    std::lock_guard lock(FNotifyMutex);
    if (!FOnNotify) return;
    if (SecondHalf) {
        FOnNotify(this, FChannel, FHalfLen, FBufferBytes - FHalfLen);
    } else {
        FOnNotify(this, FChannel, 0, FHalfLen);
    }
}

void TDDSDGenWave::WriteData(uint32_t Offset, const void* Source, uint32_t Length) {
    if (!FOwner || !FOwner->Initialized() || !FBuffer) return;
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t length1 = 0, length2 = 0;
    if (DDSDCheck(FBuffer->Lock(Offset, Length, &part1, &length1, &part2, &length2, 0),
                  "DirectSoundBufferのロックに失敗しました") != 0) {
        return;
    }
    const auto* source = static_cast<const uint8_t*>(Source);
    std::memcpy(part1, source, length1);
    // The second part gets the rest, clipped to length2, so at most Length bytes are read from
    // Source. Example: Offset 3000 and Length 2000 in a 4096-byte buffer, split by the lock, copy
    // 1096 bytes at 3000 and then 904 at 0.
    if (Length > length1 && part2) std::memcpy(part2, source + length1, std::min(length2, Length - length1));
    // Unlock gets back the part sizes the lock gave, not the number of bytes copied.
    FBuffer->Unlock(part1, length1, part2, length2);
}

// ---------------------------------------------------------------------------------------------------------

TDDSDNotifyThread::TDDSDNotifyThread(TDDSDGenWave* Wave) : FWave(Wave) {
    // Started in the constructor body, after every member, FWave included, is initialized.
    FThread = std::thread([this] { Execute(); });
}

TDDSDNotifyThread::~TDDSDNotifyThread() {
    // Repeats what the wave's destructor already did. The second join is skipped because the
    // thread is no longer joinable.
    Terminate();
    WaitFor();
}

void TDDSDNotifyThread::Terminate() {
    FTerminated = true;
    // The wake makes WaitAny return at once, so ending does not wait for a position event or the
    // time-out.
    FWave->FEvents.Wake();
}

void TDDSDNotifyThread::WaitFor() {
    if (FThread.joinable()) FThread.join();
}

std::exception_ptr TDDSDNotifyThread::FatalException() const {
    std::lock_guard lock(FFatalMutex);
    return FFatal;
}

void TDDSDNotifyThread::Execute() {
    enum { kStart = 0, kMiddle = 1, kStop = 2 };
    try {
        int Flag = 1;  // wait for the start position first
        const uint32_t half = FWave->FHalfLen;
        // A position event: report the cursors, and when the write cursor lies in the half that is playing
        // and the flag says this half's turn has come, request the other half.
        const auto serve = [&](const char* format, bool secondHalf) {
            uint32_t ReadPos = 0, WritePos = 0;
            FWave->FBuffer->GetCurrentPosition(&ReadPos, &WritePos);
            if (DDSDDebugActive()) {
                DDSDDebug(Format(format, int32_t(half), int32_t(ReadPos), int32_t(WritePos), Flag));
            }
            // Worked example with half 2048. A start event requests the second half only if
            // WritePos <= 2048 and Flag is 1. The middle event then needs WritePos >= 2048 and
            // Flag 0. An event out of turn, or with the cursor on the wrong side, changes nothing.
            const bool inPlayingHalf = secondHalf ? WritePos <= half : WritePos >= half;
            if (inPlayingHalf && Flag == (secondHalf ? 1 : 0)) {
                // Stored before the handler runs, so the handler can read it through
                // Thread()->Half().
                FHalf = secondHalf;
                FWave->DoNotify(secondHalf);
                Flag = secondHalf ? 0 : 1;
                if (DDSDDebugActive()) DDSDDebug("バッファ更新イベント送信");
            }
        };
        while (!FTerminated) {
            // The time-out lets the loop test FTerminated again at least every 100 ms.
            const int event = FWave->FEvents.WaitAny(100);
            if (FTerminated) break;
            switch (event) {
                case kStart:
                    serve("先頭位置にやってきた:HalfLen(%6d),ReadPos(%6d),WritePos(%6d),Flag(%d)", true);
                    break;
                case kMiddle:
                    serve("中央位置にやってきた:HalfLen(%6d),ReadPos(%6d),WritePos(%6d)mFlag(%d)", false);
                    break;
                case kStop:
                    if (DDSDDebugActive()) DDSDDebug("停止命令");
                    // A stop resets the turn, so after a restart the next refill again waits for a
                    // start event.
                    Flag = 1;
                    break;
                default:  // time-out or a wake-up: look at the stop flag again
                    break;
            }
        }
    } catch (...) {
        // The thread ends with the exception kept, as a toolkit thread keeps its fatal exception.
        std::lock_guard lock(FFatalMutex);
        // The loop is left with the try, so the thread requests no further refills; FatalException
        // reports the exception.
        FFatal = std::current_exception();
    }
}

// ---------------------------------------------------------------------------------------------------------

TDDSDChannel::TDDSDChannel(TDDSD* Owner) : FOwner(Owner), FParams3D(std::make_unique<TDDSDParams3D>(this)) {}

TDDSDChannel::~TDDSDChannel() {
    // Only a streaming wave records its channel. The pointer is cleared so the wave's destructor
    // does not call into a freed channel.
    if (FWave && FStreaming) FWave->FChannel = nullptr;
    F3DBuffer.reset();
    FBuffer.reset();
}

void TDDSDChannel::setWaveData(TDDSDGenWave* Wave) {
    if (!FOwner->Initialized()) return;
    if (FStreaming) {
        // Attaching the same streaming wave again leaves it playing undisturbed.
        if (Wave == FWave) return;
        Stop();
        if (FWave) FWave->FChannel = nullptr;
        FBuffer.reset();  // the streaming buffer belongs to its wave
        F3DBuffer.reset();
    } else {
        // Static buffers are duplicates that this channel alone holds, released through the usual
        // check.
        DDSDCheck(Release(F3DBuffer), "setWaveData 3Dサウンドバッファの解放に失敗しました");
        DDSDCheck(Release(FBuffer), "setWaveData サウンドバッファの解放に失敗しました");
    }
    FWave = nullptr;
    FStreaming = false;
    FIs3D = false;
    // With nullptr the channel ends up empty.
    if (!Wave) return;

    if (Wave->Streaming()) {
        FBuffer = Wave->Buffer();
        // The wave records one channel, the last one it was attached to; an earlier one lets go of it, so
        // that no channel is left with a wave that may be freed without telling it.
        if (Wave->FChannel && Wave->FChannel != this) Wave->FChannel->Forget(Wave);
        Wave->FChannel = this;
    } else if (Wave->Buffer()) {
        DDSDCheck(FOwner->Device()->DuplicateSoundBuffer(Wave->Buffer(), FBuffer),
                  "setWaveData サウンドバッファの複製に失敗しました");
    }
    FStreaming = Wave->Streaming();
    // 3D needs the wave's 3D control, the component's Use3D and a buffer; the channel's kept
    // Params3D are then applied.
    if (Wave->Control3D() && FOwner->Use3D() && FBuffer) {
        DDSDCheck(FBuffer->Query3DBuffer(F3DBuffer), "setWaveData 3Dサウンドバッファの作成に失敗しました");
        FIs3D = F3DBuffer != nullptr;
        if (FIs3D) SetParams3D(*FParams3D);
    }
    // The frequency starts as the wave's sample rate.
    FFrequency = Wave->Format().SamplesPerSec;
    FWave = Wave;
}

void TDDSDChannel::WaveFreed(TDDSDGenWave* Wave) {
    // A notice from a wave this channel has already dropped is ignored.
    if (FWave != Wave) return;
    if (FBuffer) FBuffer->Stop();
    Forget(Wave);
}

void TDDSDChannel::Forget(TDDSDGenWave* Wave) {
    if (FWave != Wave) return;
    // No Stop here: the buffer is shared with the channel that took the wave, and stopping it
    // would silence that channel.
    FBuffer.reset();
    F3DBuffer.reset();
    FWave = nullptr;
    FStreaming = false;
    FIs3D = false;
}

void TDDSDChannel::Play() {
    if (!FBuffer) return;
    // Rewinding first makes every Play start the buffer from its beginning.
    FBuffer->SetCurrentPosition(0);
    FBuffer->Play(0, 0, audio::kPlayLooping);
}

void TDDSDChannel::Stop() {
    if (FBuffer) FBuffer->Stop();
}

uint32_t TDDSDChannel::GetStatus() {
    uint32_t status = 0;
    if (FBuffer) FBuffer->GetStatus(&status);
    return status;
}

void TDDSDChannel::SetParams3D(const TDDSDParams3D& Source) {
    // Starts from the source's kept values. If the source channel has a live 3D buffer, that
    // buffer's current values replace them, so passing this channel's own Params3D reads back its
    // buffer.
    audio::Buffer3DParams params = Source.FParams;
    if (Source.FChannel && Source.FChannel->F3DBuffer) Source.FChannel->F3DBuffer->GetAllParameters(&params);
    FParams3D->FParams = params;
    // Without a 3D buffer the values are only kept, for a later setWaveData to apply.
    if (F3DBuffer) {
        DDSDCheck(F3DBuffer->SetAllParameters(FParams3D->FParams, 0), "Params3Dに指定されたパラメータが不適切です");
    }
}

}  // namespace qvfshow
