#include "apps/qvfenc_extset/size_chk_win.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "apps/qvfenc_extset/controls.h"
#include "apps/qvfenc_extset/picture_box.h"
#include "platform/shell/app_shell.h"

namespace qvfenc_extset {

namespace {

constexpr const char* kClose = "閉じる";
constexpr const char* kCancel = "キャンセル";

}  // namespace

TSizeChk::TSizeChk(qvf::source::SourceProbe& probe, const qvf::TExtendSetting& setting,
                   const qvf::source::TSourceVideoInfo& source, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      setting_(setting),
      source_(source),
      estimator_(probe) {
    setObjectName("SizeChk");
    setWindowTitle("ファイルサイズ試算");
    setModal(true);
    setFont(platform::JapaneseUiFont(12));
    setFixedSize(304, 408);

    E = MakeLabel(this, "E", "現在の設定で、出力QVFの概算サイズを試算します。", 8, 8);
    Start25frameBtn = MakeButton(this, "Start25frameBtn", "25枚", {8, 32, 57, 25});
    Start50frameBtn = MakeButton(this, "Start50frameBtn", "50枚", {72, 32, 57, 25});
    Start100frameBtn = MakeButton(this, "Start100frameBtn", "100枚", {136, 32, 57, 25});
    CancelBtn = MakeButton(this, "CancelBtn", kClose, {208, 32, 83, 25});
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    GroupBox1 = new QGroupBox("試算結果", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 64, 289, 337);
    GroupBox1->hide();
    FrameInfoLbl = MakeLabel(GroupBox1, "FrameInfoLbl", "", 16, 24);
    PrgInfoLbl = MakeLabel(GroupBox1, "PrgInfoLbl", "", 16, 40);
    const QFont terminal = platform::JapaneseFixedFont(19);
    Label2 = MakeLabel(GroupBox1, "Label2", "音声ストリーム", 16, 64);
    AudioSizeLbl = MakeLabel(GroupBox1, "AudioSizeLbl", "", 152, 64);
    Label4 = MakeLabel(GroupBox1, "Label4", "ビデオストリーム", 16, 88);
    VideoSizeLbl = MakeLabel(GroupBox1, "VideoSizeLbl", "", 152, 88);
    Label6 = MakeLabel(GroupBox1, "Label6", "ファイルサイズ", 16, 112);
    TotalSizeLbl = MakeLabel(GroupBox1, "TotalSizeLbl", "", 152, 112);
    for (QLabel* l : {Label2, AudioSizeLbl, Label4, VideoSizeLbl, Label6, TotalSizeLbl}) {
        l->setFont(terminal);
        l->adjustSize();
    }
    PrevImg = new PictureBox(GroupBox1, "PrevImg");
    PrevImg->setGeometry(16, 136, 256, 192);

    ChkTimer = new QTimer(this);
    ChkTimer->setObjectName("ChkTimer");
    ChkTimer->setInterval(1);
    ChkTimer->setSingleShot(true);

    connect(Start25frameBtn, &QPushButton::clicked, this, [this] { platform::RunGuarded(this, [this] { Start25frameBtnClick(); }); });
    connect(Start50frameBtn, &QPushButton::clicked, this, [this] { platform::RunGuarded(this, [this] { Start50frameBtnClick(); }); });
    connect(Start100frameBtn, &QPushButton::clicked, this, [this] { platform::RunGuarded(this, [this] { Start100frameBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(ChkTimer, &QTimer::timeout, this, [this] { platform::RunGuarded(this, [this] { ChkTimerTimer(); }); });

    FormCreate();
}

void TSizeChk::FormCreate() { setFixedSize(304, GroupBox1->y()); }

void TSizeChk::StartEstimate(int32_t samples) {
    PrevImg->PrepareImageBitmap();
    if (!estimator_.Start(setting_, source_, samples)) return;  // no positive rate: nothing to sample
    SetText(FrameInfoLbl, estimator_.FrameInfoText());
    SetText(AudioSizeLbl, estimator_.AudioSizeText());
    CancelBtn->setText(kCancel);
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QPushButton* b : {Start25frameBtn, Start50frameBtn, Start100frameBtn}) b->setEnabled(false);
    ChkTimer->start();
}

void TSizeChk::ShowResultGroup() {
    if (!GroupBox1->isHidden()) return;
    setFixedSize(304, GroupBox1->geometry().bottom() + 1 + 8);
    GroupBox1->show();
}

void TSizeChk::ChkTimerTimer() {
    ChkTimer->stop();
    const qvf::SizeEstimator::TickResult result = estimator_.Tick();
    SetText(PrgInfoLbl, estimator_.ProgressText());
    if (result == qvf::SizeEstimator::TickResult::Failed) {
        ShowResultGroup();  // the error text must be seen, even when the first sample failed
        StopEstimate();
        return;
    }
    PrevImg->ShowPicture(estimator_.LastSample());
    SetText(VideoSizeLbl, estimator_.VideoSizeText());
    SetText(TotalSizeLbl, estimator_.TotalSizeText());
    ShowResultGroup();
    if (result == qvf::SizeEstimator::TickResult::Finished) {
        StopEstimate();
    } else {
        ChkTimer->start();
    }
}

void TSizeChk::StopEstimate() {
    ChkTimer->stop();
    for (QPushButton* b : {Start25frameBtn, Start50frameBtn, Start100frameBtn}) b->setEnabled(true);
    CancelBtn->setText(kClose);
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
}

void TSizeChk::CancelBtnClick() {
    if (CancelBtn->text() == kCancel) {
        estimator_.Cancel();
        SetText(PrgInfoLbl, estimator_.ProgressText());
        StopEstimate();
    } else {
        done(QDialog::Accepted);
    }
}

}  // namespace qvfenc_extset
