// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfenc_extset/size_chk_win.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "apps/qvfenc_extset/controls.h"
#include "apps/qvfenc_extset/picture_box.h"
#include "platform/shell/app_shell.h"

namespace qvfenc_extset {

namespace {

// kClose and kCancel also serve as the state of CancelBtn: CancelBtnClick compares the button's
// text with tr(kCancel) to tell a running estimate from an idle dialog, so both must go through
// the same tr context.
constexpr const char* kClose = QT_TRANSLATE_NOOP("qvfenc_extset", "閉じる");
constexpr const char* kCancel = QT_TRANSLATE_NOOP("qvfenc_extset", "キャンセル");
constexpr const char* kEncoderSize = QT_TRANSLATE_NOOP("qvfenc_extset", "エンコーダ出力サイズ");

// The widest texts the labels take, for the places of the controls.
constexpr const char* kWidestRange = "00:00:00.000 -> 00:00:00.000 000.000fps 0000000frames";
constexpr const char* kWidestFigure = "0000.000MByte";

// UseFonts measures this text at 99/99 to size the value column, so that the encoder's progress
// fits beside its label.
std::string EncoderProgress(uint32_t done, uint32_t total) {
    return qvfenc_extset::TSizeChk::tr("計測中 %1/%2").arg(done).arg(total).toStdString();
}

// The widest progress text, for the width of the results.
QString WidestProgress() {
    // 100/100 gives the widest counts the Measuring text takes, which sets a lower bound for the
    // width of the result group.
    return qvfenc_extset::TSizeChk::tr(qvf::SizeEstimatorTexts().Measuring.c_str()).arg(100).arg(100);
}

}  // namespace

// The setting and the source are kept by reference and read again at each run start, so they must
// outlive the dialog.
TSizeChk::TSizeChk(qvf::source::SourceProbe& probe, const qvf::TExtendSetting& setting,
                   const qvf::source::TSourceVideoInfo& source, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      setting_(setting),
      source_(source),
      estimator_(probe),
      probe_(probe) {
    setObjectName("SizeChk");
    setWindowTitle(tr("ファイルサイズ試算"));
    const qvf::SizeEstimatorTexts texts;
    // The estimator gets the translated status texts, so that its ProgressText is already in the
    // user's language.
    estimator_.UseTexts({tr(texts.Measuring.c_str()).toStdString(), tr(texts.Finished.c_str()).toStdString(),
                         tr(texts.Cancelled.c_str()).toStdString()});
    setModal(true);

    E = MakeLabel(this, "E", tr("現在の設定で、出力QVFの概算サイズを試算します。"), 8, 8);
    Start25frameBtn = MakeButton(this, "Start25frameBtn", tr("25枚"), {8, 32, 57, 25});
    Start50frameBtn = MakeButton(this, "Start50frameBtn", tr("50枚"), {72, 32, 57, 25});
    Start100frameBtn = MakeButton(this, "Start100frameBtn", tr("100枚"), {136, 32, 57, 25});
    CancelBtn = MakeButton(this, "CancelBtn", tr(kClose), {208, 32, 83, 25});
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // The group starts hidden. FormCreate then cuts the dialog's height at the group's top, so
    // only the intro line and the buttons show until ShowResultGroup is called.
    GroupBox1 = new QGroupBox(tr("試算結果"), this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->hide();
    FrameInfoLbl = MakeLabel(GroupBox1, "FrameInfoLbl", "", 16, 24);
    PrgInfoLbl = MakeLabel(GroupBox1, "PrgInfoLbl", "", 16, 40);
    Label2 = MakeLabel(GroupBox1, "Label2", tr("音声ストリーム"), 16, 64);
    AudioSizeLbl = MakeLabel(GroupBox1, "AudioSizeLbl", "", 152, 64);
    Label4 = MakeLabel(GroupBox1, "Label4", tr("ビデオストリーム"), 16, 88);
    VideoSizeLbl = MakeLabel(GroupBox1, "VideoSizeLbl", "", 152, 88);
    Label6 = MakeLabel(GroupBox1, "Label6", tr("ファイルサイズ"), 16, 112);
    TotalSizeLbl = MakeLabel(GroupBox1, "TotalSizeLbl", "", 152, 112);
    EncodeLbl = MakeLabel(GroupBox1, "EncodeLbl", tr(kEncoderSize), 16, 136);
    EncodeSizeLbl = MakeLabel(GroupBox1, "EncodeSizeLbl", "", 152, 136);
    PrevImg = new PictureBox(GroupBox1, "PrevImg");
    // UseFonts must run before FormCreate: FormCreate keeps the width UseFonts computed and only
    // cuts the height.
    UseFonts(platform::JapaneseUiFont(12), platform::JapaneseFixedFont(19));

    // The single-shot timer with a 1 ms interval makes each step re-arm it. This gives one sample
    // or one encoder run per tick with window events in between, and a step that does not restart
    // it ends the run.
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

// Cutting the height at the group's top hides the result area, while the width stays the one
// UseFonts set.
void TSizeChk::FormCreate() { setFixedSize(width(), GroupBox1->y()); }

void TSizeChk::UseFonts(const QFont& text, const QFont& figures) {
    setFont(text);
    const QList<QLabel*> labels{Label2, Label4, Label6, EncodeLbl};
    const QList<QLabel*> values{AudioSizeLbl, VideoSizeLbl, TotalSizeLbl, EncodeSizeLbl};
    // Captions and values share the figure font so that each caption sits on the same baseline as
    // its value.
    for (QLabel* l : labels + values) l->setFont(figures);
    const QFontMetrics tm(text), fm(figures);

    // The buttons in a row, each as wide as its text needs and at least its design width.
    int x = 8;
    // The height is at least the design 25, otherwise the text height plus 9. For example, a text
    // height of 20 gives 29.
    const int buttonHeight = std::max(25, tm.height() + 9);
    for (QPushButton* b : {Start25frameBtn, Start50frameBtn, Start100frameBtn, CancelBtn}) {
        const int design = b == CancelBtn ? 83 : 57;
        const int w = std::max(design, b->sizeHint().width());
        // Cancel gets an extra 8-pixel gap. With the design widths, x runs 8, 72, 136 and then 208
        // for Cancel, matching the constructor's geometry.
        if (b == CancelBtn) x += 8;
        b->setGeometry(x, 32, w, buttonHeight);
        x += w + 7;
    }
    // Removes the trailing 7-pixel gap. With the design widths this gives 208 + 83 = 291.
    const int buttonsRight = x - 7;

    // Inside the group: the range and the progress lines, then a row per figure with the values in a
    // column right of the widest label, then the picture.
    const int line = std::max(16, tm.height());
    const int top = std::max(24, tm.height() + 8);
    FrameInfoLbl->move(16, top);
    PrgInfoLbl->move(16, top + line);
    int labelWidth = 0;
    for (QLabel* l : labels) labelWidth = std::max(labelWidth, fm.horizontalAdvance(l->text()));
    // The value column starts at x = 152 at least. A widest caption of 150 pixels moves it to 16 +
    // 150 + 12 = 178.
    const int valueX = std::max(152, 16 + labelWidth + 12);
    const int valueWidth = std::max(fm.horizontalAdvance(kWidestFigure), fm.horizontalAdvance(QString::fromStdString(EncoderProgress(99, 99))));
    const int row = std::max(24, fm.height() + 2);
    // Below the range and progress lines comes an 8-pixel gap, then one row per caption/value
    // pair; after the loop, y is just below the last row.
    int y = top + 2 * line + 8;
    for (qsizetype i = 0; i < labels.size(); ++i, y += row) {
        labels[i]->move(16, y);
        labels[i]->adjustSize();
        values[i]->move(valueX, y);
        values[i]->adjustSize();
    }
    // The 256x192 picture sits directly below the last figure row.
    PrevImg->setGeometry(16, y, 256, 192);
    // The group is as wide as the widest of these: the design width, the value column with its
    // margin, and the range or progress line with 16 pixels on each side.
    const int groupWidth = std::max({289, valueX + valueWidth + 16, 32 + tm.horizontalAdvance(kWidestRange),
                                     32 + tm.horizontalAdvance(WidestProgress())});
    // The group's height covers the rows, the picture and a 9-pixel bottom margin.
    GroupBox1->setGeometry(8, 32 + buttonHeight + 7, groupWidth, y + 192 + 9);

    E->adjustSize();
    const int dialogWidth = std::max({8 + groupWidth + 7, buttonsRight + 8, 16 + E->width()});
    // QRect::bottom() is inclusive, hence the +1. A hidden group ends the dialog at its top, as
    // FormCreate does, so calling UseFonts later keeps the same shown/hidden look.
    setFixedSize(dialogWidth, GroupBox1->isHidden() ? GroupBox1->y() : GroupBox1->geometry().bottom() + 1 + 8);
}

void TSizeChk::UseSound(const std::filesystem::path& video,
                        const std::function<std::unique_ptr<qvf::source::SourceAudio>()>& newSound) {
    // Only pointers are kept: the caller's path and function must outlive the dialog and are read
    // at each StartEncoderEstimate.
    video_ = &video;
    newSound_ = &newSound;
}

void TSizeChk::StartEstimate(int32_t samples) {
    // The picture is blanked even when Start refuses. In that case the buttons and the timer are
    // left untouched.
    PrevImg->PrepareImageBitmap();
    if (!estimator_.Start(setting_, source_, samples)) return;  // no positive rate: nothing to sample
    SetText(FrameInfoLbl, estimator_.FrameInfoText());
    SetText(AudioSizeLbl, estimator_.AudioSizeText());
    SetText(EncodeSizeLbl, "");
    // Dropping the last encoder estimate makes encoderEstimate() return null until the sampling
    // phase of this run ends.
    encoder_.reset();
    encoderRunning_ = false;
    // This text is what CancelBtnClick checks to treat a press as a cancel rather than a close.
    CancelBtn->setText(tr(kCancel));
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QPushButton* b : {Start25frameBtn, Start50frameBtn, Start100frameBtn}) b->setEnabled(false);
    ChkTimer->start();
}

void TSizeChk::ShowResultGroup() {
    // The dialog grows only once; later calls find the group shown and change nothing.
    if (!GroupBox1->isHidden()) return;
    setFixedSize(width(), GroupBox1->geometry().bottom() + 1 + 8);
    GroupBox1->show();
    // Opened low on the screen, the grown dialog would end below it.
    platform::KeepOnScreen(this);
}

void TSizeChk::ChkTimerTimer() {
    ChkTimer->stop();
    // An exception from either phase ends the run through StopOnError, so the start buttons are
    // enabled again and the error shows.
    try {
        if (encoderRunning_) {
            MeasureEncoderRun();
        } else {
            MeasureSample();
        }
    } catch (const std::exception& e) {
        StopOnError(e.what());
    } catch (...) {
        StopOnError("");
    }
}

void TSizeChk::MeasureSample() {
    const qvf::SizeEstimator::TickResult result = estimator_.Tick();
    // The progress line is set before the failure check, so a failed tick still shows the
    // estimator's text.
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
        StartEncoderEstimate();  // the encoder's own estimate follows, one run per tick
    } else {
        ChkTimer->start();
    }
}

void TSizeChk::StartEncoderEstimate() {
    // The old estimator is destroyed before sound_ is replaced, because it was given sound_'s raw
    // pointer.
    encoder_.reset();
    // A sound reader is made only when both a video and a non-empty function were set; otherwise
    // no reader is passed.
    sound_ = newSound_ && *newSound_ && video_ ? (*newSound_)() : nullptr;
    const qvf::encode::ReadingProbeMaker helper =
        newProbe_ && *newProbe_ && video_ ? *newProbe_ : qvf::encode::ReadingProbeMaker();
    // The cancel flag is cleared before the new estimator can read it through the lambda, possibly
    // from its helper's thread.
    cancel_ = false;
    encoder_ = qvf::encode::StartJobEstimate(video_ ? *video_ : std::filesystem::path(), setting_, probe_, sound_.get(),
                                             helper, [this] { return cancel_.load(); });
    // With no runs planned there is no encoder phase: the label stays empty and the run ends here.
    encoderRunning_ = encoder_->RunsTotal() > 0;
    SetText(EncodeSizeLbl, encoderRunning_ ? EncoderProgress(0, encoder_->RunsTotal()) : "");
    if (encoderRunning_) {
        ChkTimer->start();
    } else {
        StopEstimate();
    }
}

void TSizeChk::MeasureEncoderRun() {
    // At most this long waiting for the helper's run in a tick: the window's events come in between.
    constexpr double kWaitAtMost = 0.05;
    // False means no run remains, and the label then switches from the progress text to the
    // planned size.
    encoderRunning_ = encoder_->MeasureNextRun(kWaitAtMost);
    SetText(EncodeSizeLbl, encoderRunning_ ? EncoderProgress(encoder_->RunsDone(), encoder_->RunsTotal())
                                           : qvf::SizeEstimator::MByteText(encoder_->PlannedBytes()));
    if (encoderRunning_) {
        ChkTimer->start();
    } else {
        StopEstimate();
    }
}

void TSizeChk::StopOnError(const std::string& what) {
    encoderRunning_ = false;
    // encoder_ is null when the error comes from the sampling phase of a first run.
    if (encoder_) encoder_->StopMeasuring();
    estimator_.Cancel();
    SetText(PrgInfoLbl, what.empty() ? tr("試算できませんでした。").toStdString()
                                     : tr("試算できませんでした: %1").arg(QString::fromStdString(what)).toStdString());
    SetText(EncodeSizeLbl, "");
    ShowResultGroup();
    StopEstimate();
}

void TSizeChk::StopEstimate() {
    ChkTimer->stop();
    for (QPushButton* b : {Start25frameBtn, Start50frameBtn, Start100frameBtn}) b->setEnabled(true);
    CancelBtn->setText(tr(kClose));
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
}

void TSizeChk::CancelBtnClick() {
    // The button's text tells whether a run is going on.
    if (CancelBtn->text() == tr(kCancel)) {
        if (encoderRunning_) {
            // The encoder's estimate of the runs done, when there are any; its helper stops at its next frame.
            encoderRunning_ = false;
            cancel_ = true;
            encoder_->StopMeasuring();
            // With no run measured, the estimator has no figure to show, so the label is left
            // empty.
            SetText(EncodeSizeLbl, encoder_->RunsDone() ? qvf::SizeEstimator::MByteText(encoder_->PlannedBytes()) : "");
            SetText(PrgInfoLbl, tr(qvf::SizeEstimatorTexts().Cancelled.c_str()).toStdString());
            StopEstimate();
            return;
        }
        // The estimator's own progress text then reports the cancelled state.
        estimator_.Cancel();
        SetText(PrgInfoLbl, estimator_.ProgressText());
        StopEstimate();
    } else {
        // When idle, both Close and Esc (through reject) end the dialog as accepted.
        done(QDialog::Accepted);
    }
}

}  // namespace qvfenc_extset
