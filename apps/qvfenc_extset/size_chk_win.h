// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The size estimator window: starts a run over 25, 50 or 100 sample frames of the current job, measures one
// sample per timer tick (so the window stays responsive and Cancel works between samples) and shows the
// estimate as it grows. After the samples it runs the encoder's own estimate, one sample run per tick, and
// shows it below the three figures. Cancel stops it between frames; an error ends the run and is shown. Closing it only hides it; it shows the last run until a new one starts.
// The places of the figures follow the fonts, so that every label and value shows whole with any font.

#include <QCoreApplication>
#include <QDialog>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "encode/encode_estimate.h"
#include "extset/size_estimator.h"
#include "source/source_audio.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qvfenc_extset {

class PictureBox;

class TSizeChk : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(qvfenc_extset)
public:
    // Reads the job and the source when a run starts.
    TSizeChk(qvf::source::SourceProbe& probe, const qvf::TExtendSetting& setting,
             const qvf::source::TSourceVideoInfo& source, QWidget* parent = nullptr);

    QLabel* E;
    QPushButton *Start25frameBtn, *Start50frameBtn, *Start100frameBtn, *CancelBtn;
    QGroupBox* GroupBox1;
    QLabel *FrameInfoLbl, *PrgInfoLbl, *Label2, *AudioSizeLbl, *Label4, *VideoSizeLbl, *Label6, *TotalSizeLbl;
    QLabel *EncodeLbl, *EncodeSizeLbl;  // the encoder's own estimate
    PictureBox* PrevImg;
    QTimer* ChkTimer;

    const qvf::SizeEstimator& estimator() const { return estimator_; }
    // The encoder's estimate of the last run, once it has a run measured.
    const qvf::encode::EncodeEstimator* encoderEstimate() const { return encoder_.get(); }
    bool EncoderEstimateRunning() const { return encoderRunning_; }
    // Cancel has stopped the encoder's estimate (safe to ask from any thread, as its helper does).
    bool EncoderCancelled() const { return cancel_; }

    // The video whose sound the encoder's estimate measures, and how to open a sound reader (none: the
    // sound is estimated as silence). Both are read when a run starts.
    void UseSound(const std::filesystem::path& video,
                  const std::function<std::unique_ptr<qvf::source::SourceAudio>()>& newSound);
    // How to make a second probe for the encoder's estimate, which then measures on two threads (none: one);
    // the estimate asks for the reading every estimate uses. Read when a run starts.
    void UseHelperProbe(const qvf::encode::ReadingProbeMaker& newProbe) { newProbe_ = &newProbe; }
    // The texts' font and the figures' font; places every control to fit them.
    void UseFonts(const QFont& text, const QFont& figures);

    void Start25frameBtnClick() { StartEstimate(25); }
    void Start50frameBtnClick() { StartEstimate(50); }
    void Start100frameBtnClick() { StartEstimate(100); }
    void CancelBtnClick();
    void ChkTimerTimer();

protected:
    // Esc presses the cancel button.
    void reject() override { CancelBtnClick(); }

private:
    void FormCreate();
    void StartEstimate(int32_t samples);
    void StopEstimate();
    void ShowResultGroup();
    void MeasureSample();
    void StartEncoderEstimate();
    void MeasureEncoderRun();
    // Ends the run on an error, which the progress line tells.
    void StopOnError(const std::string& what);

    const qvf::TExtendSetting& setting_;
    const qvf::source::TSourceVideoInfo& source_;
    qvf::SizeEstimator estimator_;
    qvf::source::SourceProbe& probe_;
    const std::filesystem::path* video_ = nullptr;
    const std::function<std::unique_ptr<qvf::source::SourceAudio>()>* newSound_ = nullptr;
    const qvf::encode::ReadingProbeMaker* newProbe_ = nullptr;
    std::unique_ptr<qvf::source::SourceAudio> sound_;
    std::unique_ptr<qvf::encode::EncodeEstimator> encoder_;
    bool encoderRunning_ = false;
    // Cancel: asked by the encoder's estimate between frames, on its helper's thread too.
    std::atomic<bool> cancel_{false};
};

}  // namespace qvfenc_extset
