// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/main_win.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <cmath>
#include <string>
#include <vector>

#include "apps/qvfshow/info_win.h"
#include "apps/qvfshow/seek_bar.h"
#include "container/info_report.h"
#include "container/read_error.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"
#include "playback/picture_fit.h"
#include "playback/player_layout.h"
#include "scale/pixel_repeat.h"
#include "playback/position_text.h"

namespace qvfshow {

namespace {

// The longest the pacing timer sleeps before it looks at the clock again.
constexpr uint32_t kMaxTimerWaitMs = 1000;
constexpr uint32_t kMaxSampleRate = 65535;  // the sound stream's rate is 16 bits wide

// Checks a movie against what the player can play, before anything is sized from its header: the limits
// every reader applies, and a SampleRate the sound stream and the clock can take.
void CheckPlayable(const std::filesystem::path& file, const qvf::TQvfInfo& info, uint64_t fileSize) {
    qvf::CheckMovieLimits(file, info, fileSize);
    if (info.SampleRate == 0 || info.SampleRate > kMaxSampleRate) {
        throw qvf::ReadError(file, uint64_t(info.VideoOffset) + 12,
                             "SampleRate " + std::to_string(info.SampleRate) +
                                 " Hz cannot be played (the player takes 1 to 65535 Hz)");
    }
}

QString ReportForMemo(const std::string& report) { return platform::MemoText(report); }

// The first status-bar section: its whole text where the status bar's layout leaves room for it, else the
// frames alone, else their numbers alone. The layout gives it what the second section leaves.
class TCountersLabel final : public QLabel {
public:
    explicit TCountersLabel(QWidget* parent) : QLabel(parent) {
        setObjectName("CountersLabel");
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The texts from the longest to the shortest.
    void SetTexts(std::vector<QString> texts) {
        texts_ = std::move(texts);
        Choose();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Choose();
    }

private:
    void Choose() {
        for (const QString& text : texts_) {
            if (fontMetrics().horizontalAdvance(text) <= contentsRect().width() || &text == &texts_.back()) {
                setText(text);
                return;
            }
        }
        setText(QString());
    }

    std::vector<QString> texts_;
};

}  // namespace

std::string UnsupportedVersionText(const std::filesystem::path& file) {
    return qvfshow::TMain::tr(kUnsupportedVersion).toStdString() + "\r\n" + platform::QStringFromPath(file).toStdString() +
           "\r\n" + qvfshow::TMain::tr(kNotAQvfFile).toStdString();
}

TMain::TMain(TMainEnvironment Environment)
    : FEnvironment(std::move(Environment)), FClock(FEnvironment.Clock ? FEnvironment.Clock : &platform::RealClock()) {
    FormCreate();
}

TMain::~TMain() {
    DisableIntervalTimer();
    // The stream stops (and its notify thread ends) before the reader it calls goes.
    FPCMOut.reset();
}

void TMain::FormCreate() {
    setObjectName("Main");
    setWindowTitle(kMainCaption);
    setFont(platform::JapaneseUiFont(12));
    setAutoFillBackground(true);
    resize(256, 192 + kStatusBarHeight);

    ReadSettings(FEnvironment.SettingsFile, FSettings);
    WriteSettings(FEnvironment.SettingsFile, FSettings);

    FStatusBar1 = new QStatusBar(this);
    FStatusBar1->setObjectName("StatusBar1");
    FStatusBar1->setFixedHeight(kStatusBarHeight);
    FStatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    // The window's frame resizes it; the grip would only take room from the sections.
    FStatusBar1->setSizeGripEnabled(false);
    FCountersLabel = new TCountersLabel(FStatusBar1);
    FStatusBar1->addWidget(FCountersLabel, 1);
    // The second section: the state, and position / length; the first keeps the frame counters. It appears
    // once the controls are used, so that an untouched play shows its counters as always, in full.
    FPositionLabel = new QLabel(FStatusBar1);
    FPositionLabel->setObjectName("PositionLabel");
    FStatusBar1->addPermanentWidget(FPositionLabel);
    FPositionLabel->hide();
    FSeekBar = new TSeekBar(
        FStatusBar1, [this](uint64_t sample) { platform::RunGuarded(this, [this, sample] { JumpTo(sample); }); },
        [this](uint64_t sample) {
            return QString::fromStdString(qvf::playback::ClockText(sample, FMovieInfo.SampleRate));
        });
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    FFullScreenBarTimer.setSingleShot(true);
    QObject::connect(&FFullScreenBarTimer, &QTimer::timeout, this, [this] {
        if (isFullScreen()) FStatusBar1->hide();
    });

    FInfo = new TInfo(this);

    FClickTimer.setSingleShot(true);
    QObject::connect(&FClickTimer, &QTimer::timeout, this, [this] {
        platform::RunGuarded(this, [this] { TogglePause(); });
    });

    FIntervalTimer.setSingleShot(true);
    FIntervalTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FIntervalTimer, &QTimer::timeout, this, [this] {
        // The timer counts whole milliseconds and fires just before the tick it was armed for; the clock
        // waits out the rest of that millisecond.
        FClock->WaitForTick(FArmedTick);
        platform::RunGuarded(this, [this] { IntervalTimerTimer(); });
    });

    platform::ScheduleStartup(this, [this] {
        // A movie that cannot be opened ends the program once its error has been shown: the window would
        // otherwise stay up refusing to close.
        if (!platform::RunGuarded(this, [this] { StartupTimerTimer(); })) EndProgram(1);
    });
    AcceptMovieDrops();
}

void TMain::EndProgram(int Code) {
    if (FEnvironment.EndProgram) {
        FEnvironment.EndProgram(Code);
    } else {
        QCoreApplication::exit(Code);
    }
}

void TMain::StartupTimerTimer() {
    FPlaying = false;
    FFileName = platform::FileExists(FEnvironment.FirstArgument) ? FEnvironment.FirstArgument : std::filesystem::path();
    if (FFileName.empty()) {
        platform::FileDialogRequest request;
        request.Filter = kOpenFilter;
        request.DefaultExtension = "qvf";
        if (auto chosen = platform::Prompts().ChooseOpenFile(this, request)) FFileName = *chosen;
    }
    if (FFileName.empty()) {
        EndProgram(0);
        return;
    }
    setWindowTitle(kCaptionReadInfo);
    uint32_t fileSize = 0;
    qvf::TQvfInfo info;
    if (qvf::ReadQvfInfo(FFileName, info, fileSize) == 0) {
        platform::MessageRequest message;
        message.Text = UnsupportedVersionText(FFileName);
        message.Caption = kMainCaption;
        platform::Prompts().ShowMessage(this, message);
        EndProgram(0);
        return;
    }
    FMovieInfo = info;
    OpenMovie();
}

void TMain::OpenMovie() {
    qvf::FileReader video(FFileName);
    CheckPlayable(FFileName, FMovieInfo, video.size());
    FVideoStream = std::make_unique<qvf::VideoFrameReader>(std::move(video), FMovieInfo);
    FAudioReader = std::make_unique<TAudioReader>(qvf::FileReader(FFileName), FMovieInfo);
    // Walks the movie on a thread of its own, so that jumps find their pictures quickly.
    FSeeker = std::make_unique<qvf::playback::FrameSeeker>(FFileName, FMovieInfo);

    resize(ClientSizeFor(FSettings.Zoom));
    FStatusBar1->repaint();

    if (FSettings.ShowInfomationWindow) {
        FInfo->QVFInfoMemo->setPlainText(ReportForMemo(qvf::BuildQvfInfoText(FFileName)));
        // Placed from where the window manager put the player, not from where the player asked to be.
        platform::WaitUntilPlaced(this);
        PlaceInfoWindow();
        FInfo->show();
    }
    platform::ProcessPendingMessages();
    StartPlayback();
    FPlaying = true;
}

void TMain::StartPlayback() {
    FAudioReader->Restart();
    FFramesShown = 0;
    // A movie without frames has no first record to read ahead.
    if (FMovieInfo.FrameCount > 0) {
        const qvf::FrameRecordHead& head = FVideoStream->ReadHead();
        FNextRecordLength = head.RecordLength;
        FNextSampleStamp = head.SampleStamp;
    }
    setWindowTitle(kCaptionStartPcmOut);
    FPCMOut = std::make_unique<TPCMOut>(this, *FAudioReader, *FClock, FEnvironment.AudioOutput);
    FPCMOut->Open(int32_t(FMovieInfo.AudioFrameLength / 2), uint16_t(FMovieInfo.SampleRate));
    ApplyLevel();
    FPCMOut->Start();
    FStartTick = StartTickFromNow();
    FStatusBar1->setVisible(FSettings.ShowStatusBar && !isFullScreen());
    setWindowTitle(kMainCaption);
    EnableIntervalTimer();
}

void TMain::EnableIntervalTimer() {
    FIntervalEnabled = true;
    // Arm the timer for the tick at which the next frame falls due (at once after the last frame).
    uint32_t due = FClock->TickCount();
    if (FFramesShown < FMovieInfo.FrameCount) {
        const double ahead =
            (FNextSampleStamp > FClockBase ? double(FNextSampleStamp - FClockBase) : 0.0) + double(HeldSamples());
        const double offset = std::ceil(ahead * 1000.0 / double(FMovieInfo.SampleRate));
        due = FStartTick + uint32_t(std::min(offset, 4.0e9));
    }
    FArmedTick = due;
    if (const auto wait = FClock->WakeDelay(due)) FIntervalTimer.start(int(std::min(*wait, kMaxTimerWaitMs)));
}

void TMain::DisableIntervalTimer() {
    FIntervalEnabled = false;
    FIntervalTimer.stop();
}

void TMain::IntervalTimerTimer() {
    DisableIntervalTimer();
    if (FPaused) return;
    if (FFramesShown == FMovieInfo.FrameCount) {
        // After a pause or a jump the user decides when to leave: the last frame stays, and Space plays again.
        if (!FTouched) {
            close();
        } else if (!FEnded) {
            FEnded = true;
            UpdatePositionLabel();
        }
        return;
    }
    const uint32_t now = FClock->TickCount();
    if (now < FStartTick) {
        EnableIntervalTimer();
        return;
    }
    const int64_t sampleClock = SampleClockAt(now);
    if (sampleClock < int64_t(FNextSampleStamp)) {
        EnableIntervalTimer();
        return;
    }
    const uint32_t shownStamp = FNextSampleStamp;
    ShowFrame();
    ++FFramesShown;
    ShowCounters(sampleClock, shownStamp);
    if (FFrameObserver) FFrameObserver(TFrameShown{FFramesShown, shownStamp, FStartTick, now, sampleClock});
    UpdatePositionLabel();
    if (FFramesShown < FMovieInfo.FrameCount) {
        const qvf::FrameRecordHead& head = FVideoStream->ReadHead();
        FNextRecordLength = head.RecordLength;
        FNextSampleStamp = head.SampleStamp;
    }
    EnableIntervalTimer();
}

int TMain::PictureHeightFor(int ClientWidth) const {
    if (FMovieInfo.Width == 0 || FMovieInfo.Height == 0) return 0;
    return int(std::trunc(double(ClientWidth) / (double(FMovieInfo.Width) / double(FMovieInfo.Height))));
}

uint32_t TMain::StartTickFromNow() const {
    return FClock->TickCount() +
           uint32_t(std::trunc(double(FMovieInfo.AudioFrameLength) / double(FMovieInfo.SampleRate) * 1000.0));
}

void TMain::ShowCounters(int64_t SampleClock, uint32_t SampleStamp) {
    using qvf::playback::FrameCounterText;
    FCountersText = qvf::playback::CounterText(FFramesShown, FMovieInfo.FrameCount, SampleClock, SampleStamp);
    static_cast<TCountersLabel*>(FCountersLabel)
        ->SetTexts({QString::fromStdString(FCountersText),
                    QString::fromStdString(FrameCounterText(FFramesShown, FMovieInfo.FrameCount)),
                    QString::fromStdString(FrameCounterText(FFramesShown, FMovieInfo.FrameCount, false))});
}

int TMain::CountersMinimumWidth() const {
    const uint32_t count = FMovieInfo.FrameCount;
    return FCountersLabel->fontMetrics().horizontalAdvance(
        QString::fromStdString(qvf::playback::FrameCounterText(count, count, false)));
}

int TMain::StatusBarSpace() const {
    // In full screen the status bar only ever comes up over the picture.
    return FStatusBar1->isVisibleTo(this) && !isFullScreen() ? kStatusBarHeight : 0;
}

int64_t TMain::SampleClockAt(uint32_t Now) const {
    // While the sound held for a late refill, the pictures waited with it.
    const int64_t elapsed = int64_t(std::trunc(double(Now - FStartTick) / 1000.0 * double(FMovieInfo.SampleRate)));
    return int64_t(FClockBase) + std::max<int64_t>(0, elapsed - int64_t(HeldSamples()));
}

uint64_t TMain::HeldSamples() const { return FPCMOut ? FPCMOut->HeldSamples() : 0; }

QRect TMain::PictureRect() const {
    const int area = height() - StatusBarSpace();
    if (SharpPixels()) {
        const auto whole = qvf::playback::FitWholeMultiple(width(), area, FMovieInfo.Width, FMovieInfo.Height);
        if (whole.Width > 0) return QRect(whole.X, whole.Y, whole.Width, whole.Height);
    }
    if (!isFullScreen()) {
        const int pictureHeight = PictureHeightFor(width());
        if (pictureHeight <= area) return QRect(0, 0, width(), pictureHeight);
    }
    const auto fit = qvf::playback::FitPicture(width(), area, FMovieInfo.Width, FMovieInfo.Height);
    return QRect(fit.X, fit.Y, fit.Width, fit.Height);
}

void TMain::ScalePicture() {
    const qvf::Picture& picture = FVideoStream->picture();
    const QRect target = PictureRect();
    const int w = target.width(), h = target.height();
    FDrawnAt = target.topLeft();
    if (w <= 0 || h <= 0 || picture.Width == 0 || picture.Height == 0) {
        FDrawn = QImage();
        return;
    }
    if (FDrawn.width() != w || FDrawn.height() != h) FDrawn = QImage(w, h, QImage::Format_RGB32);
    if (SharpPixels() && w % int(picture.Width) == 0 && w / int(picture.Width) * int(picture.Height) == h) {
        qvf::scale::RepeatPixels(picture.Pixels.data(), int(picture.Width), int(picture.Height),
                                 size_t(picture.Width) * 3, w / int(picture.Width),
                                 reinterpret_cast<uint32_t*>(FDrawn.bits()), size_t(FDrawn.bytesPerLine()));
        return;
    }
    FScaler.Scale(picture.Pixels.data(), int(picture.Width), int(picture.Height), size_t(picture.Width) * 3,
                  reinterpret_cast<uint32_t*>(FDrawn.bits()), w, h, size_t(FDrawn.bytesPerLine()));
}

void TMain::ShowFrame() {
    FVideoStream->ReadBodyAndCompose();
    FPictureShown = true;
    RedrawPicture();
}

void TMain::RedrawPicture() {
    ScalePicture();
    if (!FDrawn.isNull()) repaint(QRect(FDrawnAt, FDrawn.size()));
}

void TMain::paintEvent(QPaintEvent*) {
    // The last picture is painted again whenever the window needs it (uncovered, resized). In full screen
    // it lies on black.
    QPainter painter(this);
    // Around a picture at whole multiples, black, as on a console's screen.
    if (isFullScreen() || (FPictureShown && SharpPixels())) {
        painter.fillRect(QRect(0, 0, width(), height() - StatusBarSpace()), Qt::black);
    }
    if (!FPictureShown || !FVideoStream) return;
    const QRect target = PictureRect();
    if (FDrawn.size() != target.size() || FDrawnAt != target.topLeft()) ScalePicture();
    if (FDrawn.isNull()) return;
    painter.drawImage(FDrawnAt, FDrawn);
}

std::optional<int> TMain::ProportionalClientHeight(int ClientWidth) const {
    if (FMovieInfo.Width == 0 || FMovieInfo.Height == 0) return std::nullopt;
    return PictureHeightFor(ClientWidth) + (FSettings.ShowStatusBar ? kStatusBarHeight : 0);
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!FStatusBar1) return;
    FStatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    // While playing (paused included), the height follows the width so that the picture keeps its
    // proportions; before and after, and in full screen, any size is taken as it is.
    if (!(FIntervalEnabled || (FPaused && !FClosing)) || isFullScreen()) return;
    if (const auto wanted = ProportionalClientHeight(width()); wanted && *wanted != height()) resize(width(), *wanted);
    if (FInfo->isVisible()) PlaceInfoWindow();
}

void TMain::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (FInfo && FInfo->isVisible() && !isFullScreen()) PlaceInfoWindow();
}

void TMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !FStatusBar1) return;
    // In full screen only the picture shows: the info window and the status bar wait until it is left.
    if (isFullScreen()) {
        if (FInfo->isVisible()) {
            FInfoHiddenForFullScreen = true;
            FInfo->hide();
        }
    } else if (FInfoHiddenForFullScreen) {
        FInfoHiddenForFullScreen = false;
        if (!FClosing) {
            PlaceInfoWindow();
            FInfo->show();
        }
    }
    if (FPlaying) FStatusBar1->setVisible(FSettings.ShowStatusBar && !isFullScreen());
    update();
}

void TMain::PlaceInfoWindow() {
    // Beside the player as its frame lies now: below it, or beside it where the screen has no room below.
    const QRect frame = frameGeometry();
    const QRect infoFrame = FInfo->frameGeometry();
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    const auto place = qvf::playback::PlaceBeside({frame.x(), frame.y(), frame.width(), frame.height()},
                                                  infoFrame.width(), infoFrame.height(),
                                                  {screen.x(), screen.y(), screen.width(), screen.height()});
    FInfo->move(place.X, place.Y);
}

void TMain::closeEvent(QCloseEvent* event) {
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    EndProgram(0);
}

bool TMain::FormClose() {
    // Still opening: the window stays. Already closing (a second request while the sound stops): ignored.
    if (!FPlaying || FClosing) return false;
    FClosing = true;
    DisableIntervalTimer();
    FClickTimer.stop();
    FInfo->hide();
    FInfoHiddenForFullScreen = false;
    setWindowTitle(kCaptionClose);
    FPCMOut->Stop();
    FPCMOut->Close();
    return true;
}

}  // namespace qvfshow
