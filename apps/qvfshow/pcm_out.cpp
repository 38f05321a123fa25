// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/pcm_out.h"

#include <algorithm>
#include <cstring>

#include "platform/shell/app_shell.h"

namespace qvfshow {

namespace {
constexpr size_t kScratchBytes = 262144;
constexpr uint32_t kPollMs = 16;
constexpr uint32_t kSettleMs = 200;
}  // namespace

TPCMOut::TPCMOut(QWidget* Owner, TAudioBlockSource& Reader, platform::TickClock& Clock,
                 platform::audio::OutputMode Output, std::function<void()> ProcessMessages)
    : FOwner(Owner), FReader(Reader), FClock(Clock), FOutput(Output), FProcessMessages(std::move(ProcessMessages)) {
    if (!FProcessMessages) FProcessMessages = platform::ProcessPendingMessages;
}

TPCMOut::~TPCMOut() {
    // The wave (and with it the notify thread) goes before the component it was made from.
    if (FWave) {
        FWave->SetOnNotify(nullptr);
        FWave.reset();
    }
    FDDSD.reset();
}

bool TPCMOut::Open(int32_t HalfBlockFrames, uint16_t SampleRate) {
    FInNotify = false;
    FSampleRate = SampleRate;
    FDDSD = std::make_unique<TDDSD>(FOwner);
    FDDSD->SetOutputMode(FOutput);
    FDDSD->Initialize();
    if (!FDDSD->Initialized()) return false;
    FDDSD->SetChannelCount(1);
    FDDSD->SetStickyFocus(true);
    FDDSD->SetUse3D(false);
    FDDSD->SetDebugOption(dsoHaltOnError);
    // A block of fewer than two samples leaves no sample frame to play: a buffer of no bytes would be a
    // failed sound call, so such a stream is simply silent.
    if (HalfBlockFrames < 1) return false;
    // A rate the device cannot play would fail the format call and end the program: such a movie plays
    // as it does without a sound device, its pictures on the clock and no sound.
    if (SampleRate < platform::audio::kMinSampleRate) return false;
    FQuarterLen = HalfBlockFrames * 4;
    // A block of an odd length holds one frame more than its half of the buffer.
    FScratch.assign(std::max(kScratchBytes, size_t(HalfBlockFrames * 2 + 1) * 4), 0);
    return true;
}

void TPCMOut::Start(uint64_t FirstSample) {
    TDDSDChannel* channel = FDDSD ? FDDSD->GetChannel(0) : nullptr;
    if (channel) channel->Stop();
    if (FWave) {
        FWave->SetOnNotify(nullptr);
        FWave.reset();
    }
    if (FQuarterLen == 0 || !channel) return;

    FFirstSample = FNextDeliverySample = FirstSample;
    FHalfSample[0] = FHalfSample[1] = kSilentHalf;
    std::memset(FScratch.data(), 0, size_t(2 * FQuarterLen));
    FDDSD->SetPrimaryFormat(FSampleRate, 16, true);
    FWave = std::make_unique<TDDSDWaveData>(FDDSD.get(), FSampleRate, 16, true, uint32_t(4 * FQuarterLen));
    if (FWave->Buffer()) {
        // A half whose refill comes late is waited for in silence rather than played again.
        FWave->Buffer()->HoldUntilWritten();
        FWave->Buffer()->SetLevel(FLevel);
    }
    FWave->SetOnNotify([this](TDDSDGenWave* Sender, TDDSDChannel* Channel, uint32_t Offset, uint32_t Length) {
        BufferNotify(Sender, Channel, Offset, Length);
    });
    channel->setWaveData(FWave.get());
    channel->Stop();
    FWave->WriteData(0, FScratch.data(), uint32_t(FQuarterLen));
    FWave->WriteData(uint32_t(FQuarterLen), FScratch.data(), uint32_t(FQuarterLen));
    // Feeding is on before playback starts: the first refill request comes as soon as Play reaches the
    // start position and must already deliver the first block.
    FFeeding = true;
    channel->Play();
}

void TPCMOut::BufferNotify(TDDSDGenWave* Sender, TDDSDChannel*, uint32_t Offset, uint32_t Length) {
    if (FInNotify.exchange(true)) return;
    Length = uint32_t(std::min<size_t>(Length, FScratch.size()));
    if (FFeeding && !FReader.ReadAudioBlock(FScratch.data(), FScratch.size())) FFeeding = false;
    if (!FFeeding) std::memset(FScratch.data(), 0, Length);
    if (Sender) Sender->WriteData(Offset, FScratch.data(), Length);
    FHalfSample[Offset == 0 ? 0 : 1] = FNextDeliverySample;
    const uint32_t delivery = FReader.SamplesPerDelivery();
    FNextDeliverySample += delivery != 0 ? delivery : uint32_t(FQuarterLen / 2);
    FInNotify = false;
}

std::optional<uint64_t> TPCMOut::Suspend() {
    TDDSDChannel* channel = FDDSD ? FDDSD->GetChannel(0) : nullptr;
    if (!FWave || !FWave->Buffer() || !channel) return std::nullopt;
    channel->Stop();
    FWave->SetOnNotify(nullptr);
    uint32_t play = 0, write = 0;
    FWave->Buffer()->GetCurrentPosition(&play, &write);
    const uint32_t half = FWave->HalfLen();
    const int which = write < half ? 0 : 1;
    if (FHalfSample[which] == kSilentHalf) return FFirstSample;  // the stream had not begun to sound
    return FHalfSample[which] + (write - (which == 0 ? 0 : half)) / 4;
}

void TPCMOut::SetLevel(float Level) {
    FLevel = Level;
    if (FWave && FWave->Buffer()) FWave->Buffer()->SetLevel(FLevel);
}

uint64_t TPCMOut::HeldSamples() const {
    return FWave && FWave->Buffer() ? FWave->Buffer()->HeldFrames() : 0;
}

void TPCMOut::Stop() {
    TDDSDChannel* channel = FDDSD ? FDDSD->GetChannel(0) : nullptr;
    if (channel) channel->Stop();
    // Clearing the handler waits for a refill in progress; none starts after it.
    if (FWave) FWave->SetOnNotify(nullptr);
    FProcessMessages();
    while (channel && channel->GetStatus() != 0) {
        FClock.Sleep(kPollMs);
        FProcessMessages();
    }
    const uint32_t start = FClock.TickCount();
    while (FClock.TickCount() - start < kSettleMs) {
        FClock.Sleep(kPollMs);
        FProcessMessages();
    }
    FWave.reset();
}

void TPCMOut::Close() {
    if (FWave) {
        FWave->SetOnNotify(nullptr);
        FWave.reset();
    }
    FDDSD.reset();
}

}  // namespace qvfshow
