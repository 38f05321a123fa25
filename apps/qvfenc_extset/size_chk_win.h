#pragma once
// The size estimator window: starts a run over 25, 50 or 100 sample frames of the current job, measures one
// sample per timer tick (so the window stays responsive and Cancel works between samples) and shows the
// estimate as it grows. Closing it only hides it; it shows the last run until a new one starts.

#include <QDialog>

#include "extset/size_estimator.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace qvfenc_extset {

class PictureBox;

class TSizeChk : public QDialog {
public:
    // Reads the job and the source when a run starts.
    TSizeChk(qvf::source::SourceProbe& probe, const qvf::TExtendSetting& setting,
             const qvf::source::TSourceVideoInfo& source, QWidget* parent = nullptr);

    QLabel* E;
    QPushButton *Start25frameBtn, *Start50frameBtn, *Start100frameBtn, *CancelBtn;
    QGroupBox* GroupBox1;
    QLabel *FrameInfoLbl, *PrgInfoLbl, *Label2, *AudioSizeLbl, *Label4, *VideoSizeLbl, *Label6, *TotalSizeLbl;
    PictureBox* PrevImg;
    QTimer* ChkTimer;

    const qvf::SizeEstimator& estimator() const { return estimator_; }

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

    const qvf::TExtendSetting& setting_;
    const qvf::source::TSourceVideoInfo& source_;
    qvf::SizeEstimator estimator_;
};

}  // namespace qvfenc_extset
