// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The output size estimator: measures the coded size of a few sample frames of the job's range with the
// frame pipeline and extrapolates the mean over all output frames; the sound is estimated from the range's
// length alone. It runs one sample per Tick, so a window can stay responsive and a caller can cancel
// between samples. Header, section info and seek tables are not counted.

#include <string>
#include <utility>

#include "codecs/video_frame.h"
#include "extset/extend_setting.h"
#include "scale/area_scale.h"
#include "source/source_probe.h"
#include "container/ui_text.h"

namespace qvf {

// Sound bytes per second of range.
constexpr double kAudioBytesPerSecond = 18702;

// The progress texts of a run; in the first two "%1" stands for the samples done and "%2" for the samples of
// the run. A window puts its translations in.
struct SizeEstimatorTexts {
    std::string Measuring = QVF_UI_TEXT("qvfenc_extset", "計測中です… %1/%2フレームをチェックしました。");
    std::string Finished = QVF_UI_TEXT("qvfenc_extset", "走査完了。%1/%2フレームをチェックしました。");
    std::string Cancelled = QVF_UI_TEXT("qvfenc_extset", "キャンセルしました。");
};

class SizeEstimator {
public:
    enum class TickResult { Next, Finished, Failed };

    explicit SizeEstimator(qvf::source::SourceProbe& probe) : probe_(probe) {}
    void UseTexts(SizeEstimatorTexts texts) { texts_ = std::move(texts); }

    // Starts a run of `samples` samples (25, 50 or 100 in the window) from scratch. A job whose frame rate
    // is not positive cannot be sampled: false, nothing started.
    bool Start(const TExtendSetting& setting, const source::TSourceVideoInfo& source, int32_t samples);
    // Measures the next sample. Failed when the grab fails: the progress text is then the probe's error
    // text and the run is over. Finished after the last sample.
    TickResult Tick();
    // Ends a running run; the estimate keeps the samples done.
    void Cancel();
    bool Running() const { return running_; }

    // Run state.
    double SampleStep = 0;       // seconds between sample times
    int32_t SampleIndex = 0;     // samples done
    int32_t SampleTotal = 0;
    int32_t OutputFrameCount = 0;
    double AudioBytes = 0;
    double VideoBytesSum = 0;

    double SampleTime(int32_t k) const { return setting_.StartTimeSec + k * SampleStep; }
    // The mean sample size times the output frames (0 before the first sample).
    double VideoBytes() const;
    double TotalBytes() const { return AudioBytes + VideoBytes(); }

    // Texts as the estimator window shows them.
    const std::string& FrameInfoText() const { return frameInfo_; }  // range, rate and frames of the run
    const std::string& ProgressText() const { return progress_; }
    std::string AudioSizeText() const { return MByteText(AudioBytes); }
    std::string VideoSizeText() const { return MByteText(VideoBytes()); }
    std::string TotalSizeText() const { return MByteText(TotalBytes()); }
    static std::string MByteText(double bytes);

    // The last sample's output picture as measured (dstw x dsth, scaled and brightened).
    const Picture& LastSample() const { return sample_; }

private:
    qvf::source::SourceProbe& probe_;
    qvf::scale::AreaScaler scaler_;
    TExtendSetting setting_;
    source::TSourceVideoInfo source_;
    Picture frame_, sample_, measured_;
    SizeEstimatorTexts texts_;
    std::string frameInfo_, progress_;
    bool running_ = false;
};

}  // namespace qvf
