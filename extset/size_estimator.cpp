// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/size_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extset/output_picture.h"
#include "extset/real_text.h"
#include "quantize/frame_pipeline.h"
#include "extset/trunc32.h"

namespace qvf {

namespace {

std::string CountText(const std::string& format, int32_t done, int32_t total) {
    // "%1" gets the samples done and "%2" the samples of the run.
    return WithArguments(format, {std::to_string(done), std::to_string(total)});
}

}  // namespace

// Binary megabytes with three decimals: 1572864 bytes give 1.500MByte.
std::string SizeEstimator::MByteText(double bytes) { return FormatFixed(bytes / 1024 / 1024, 3) + "MByte"; }

bool SizeEstimator::Start(const TExtendSetting& setting, const source::TSourceVideoInfo& source, int32_t samples) {
    // !(FPS > 0) also rejects NaN, and isfinite rejects an infinite rate.
    if (!(setting.FPS > 0) || !std::isfinite(setting.FPS) || samples < 1) return false;
    setting_ = setting;
    source_ = source;
    const double span = setting.EndTimeSec - setting.StartTimeSec;
    // The span is split into samples + 1 steps: a 10 s range with 4 samples steps 2 s, sampling at
    // 0, 2, 4 and 6 s past the start.
    SampleStep = span / (samples + 1);
    // For 1 s at 10 fps with 25 samples, 1/26 s is below 0.1 s, so the step becomes 0.1 s and the
    // total min(11, 25) = 11.
    if (1 / setting.FPS > SampleStep) SampleStep = 1 / setting.FPS;  // never more than one sample per output frame
    SampleIndex = 0;
    SampleTotal = std::min(Trunc32(span / SampleStep) + 1, samples);
    OutputFrameCount = Trunc32(span * setting.FPS);
    VideoBytesSum = 0;
    // The sound estimate depends only on the range's length.
    AudioBytes = kAudioBytesPerSecond * span;
    frameInfo_ = FormatClockTime(setting.StartTimeSec) + " -> " + FormatClockTime(setting.EndTimeSec) + " " +
                 FormatFixed(setting.FPS, 3) + "fps " + std::to_string(OutputFrameCount) + "frames";
    progress_.clear();
    // LastSample is empty until the first Tick.
    sample_ = Picture();
    running_ = true;
    return true;
}

SizeEstimator::TickResult SizeEstimator::Tick() {
    if (!running_) return TickResult::Finished;
    progress_ = CountText(texts_.Measuring, SampleIndex, SampleTotal);
    // The grab buffer is remade only when the source size differs from it.
    if (frame_.Width != uint32_t(source_.VideoWidth) || frame_.Height != uint32_t(source_.VideoHeight)) {
        frame_ = Picture(uint32_t(source_.VideoWidth), uint32_t(source_.VideoHeight));
    }
    if (!probe_.GetSourceFrame(frame_, SampleTime(SampleIndex))) {
        progress_ = probe_.GetProbeErrorText();
        running_ = false;
        return TickResult::Failed;
    }
    MakeOutputPicture(frame_, setting_, sample_, scaler_);
    // Measuring a copy keeps sample_ undithered for LastSample.
    measured_ = sample_;  // the pipeline dithers its picture in place
    VideoBytesSum += EstimateFrameSize(measured_);
    ++SampleIndex;
    // The run ends on the tick that reaches SampleTotal, so the final tick returns Finished, not
    // Next.
    if (SampleIndex >= SampleTotal) {
        progress_ = CountText(texts_.Finished, SampleIndex, SampleTotal);
        running_ = false;
        return TickResult::Finished;
    }
    return TickResult::Next;
}

void SizeEstimator::Cancel() {
    if (!running_) return;
    progress_ = texts_.Cancelled;
    running_ = false;
}

double SizeEstimator::VideoBytes() const {
    // The mean of the samples done times the output frames: 3 samples totalling 30000 bytes over
    // 300 frames give 3000000 bytes; after Cancel it uses the samples done so far.
    return SampleIndex > 0 ? VideoBytesSum / SampleIndex * OutputFrameCount : 0;
}

}  // namespace qvf
