#include "apps/qvfshow/main_win.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <cmath>
#include <string>

#include "apps/qvfshow/info_win.h"
#include "container/info_report.h"
#include "container/read_error.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"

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

}  // namespace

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

    FInfo = new TInfo(this);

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
        message.Text = kUnsupportedVersion;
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

    resize(int(FMovieInfo.Width), int(FMovieInfo.Height) + (FSettings.ShowStatusBar ? kStatusBarHeight : 0));
    FStatusBar1->repaint();

    if (FSettings.ShowInfomationWindow) {
        const QRect frame = frameGeometry();
        FInfo->move(frame.left(), frame.top() + frame.height());
        FInfo->QVFInfoMemo->setPlainText(ReportForMemo(qvf::BuildQvfInfoText(FFileName)));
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
    FPCMOut->Start();
    FStartTick = FClock->TickCount() +
                 uint32_t(std::trunc(double(FMovieInfo.AudioFrameLength) / double(FMovieInfo.SampleRate) * 1000.0));
    FStatusBar1->setVisible(FSettings.ShowStatusBar);
    setWindowTitle(kMainCaption);
    EnableIntervalTimer();
}

void TMain::EnableIntervalTimer() {
    FIntervalEnabled = true;
    // Arm the timer for the tick at which the next frame falls due (at once after the last frame).
    uint32_t due = FClock->TickCount();
    if (FFramesShown < FMovieInfo.FrameCount) {
        const double offset = std::ceil(double(FNextSampleStamp) * 1000.0 / double(FMovieInfo.SampleRate));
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
    if (FFramesShown == FMovieInfo.FrameCount) {
        close();
        return;
    }
    const uint32_t now = FClock->TickCount();
    if (now < FStartTick) {
        EnableIntervalTimer();
        return;
    }
    const auto sampleClock = int64_t(std::trunc(double(now - FStartTick) / 1000.0 * double(FMovieInfo.SampleRate)));
    if (sampleClock < int64_t(FNextSampleStamp)) {
        EnableIntervalTimer();
        return;
    }
    const uint32_t shownStamp = FNextSampleStamp;
    ShowFrame();
    ++FFramesShown;
    FStatusBar1->showMessage(QString::asprintf(" %d/%dframes %lld/%dsamples", int32_t(FFramesShown),
                                               int32_t(FMovieInfo.FrameCount), static_cast<long long>(sampleClock),
                                               int32_t(shownStamp)));
    if (FFrameObserver) FFrameObserver(TFrameShown{FFramesShown, shownStamp, FStartTick, now, sampleClock});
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

void TMain::ScalePicture() {
    const qvf::Picture& picture = FVideoStream->picture();
    const int w = width(), h = PictureHeightFor(w);
    if (w <= 0 || h <= 0 || picture.Width == 0 || picture.Height == 0) {
        FDrawn = QImage();
        return;
    }
    if (FDrawn.width() != w || FDrawn.height() != h) FDrawn = QImage(w, h, QImage::Format_RGB32);
    FScaler.Scale(picture.Pixels.data(), int(picture.Width), int(picture.Height), size_t(picture.Width) * 3,
                  reinterpret_cast<uint32_t*>(FDrawn.bits()), w, h, size_t(FDrawn.bytesPerLine()));
}

void TMain::ShowFrame() {
    FVideoStream->ReadBodyAndCompose();
    ScalePicture();
    if (!FDrawn.isNull()) repaint(0, 0, FDrawn.width(), FDrawn.height());
}

void TMain::paintEvent(QPaintEvent*) {
    // The last picture is painted again whenever the window needs it (uncovered, resized).
    if (FFramesShown == 0 || !FVideoStream) return;
    if (FDrawn.width() != width() || FDrawn.height() != PictureHeightFor(width())) ScalePicture();
    if (FDrawn.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, FDrawn);
}

std::optional<int> TMain::ProportionalClientHeight(int ClientWidth) const {
    if (FMovieInfo.Width == 0 || FMovieInfo.Height == 0) return std::nullopt;
    return PictureHeightFor(ClientWidth) + (FSettings.ShowStatusBar ? kStatusBarHeight : 0);
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!FStatusBar1) return;
    FStatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    // While playing, the height follows the width so that the picture keeps its proportions; before and
    // after, any size is taken as it is.
    if (!FIntervalEnabled) return;
    if (const auto wanted = ProportionalClientHeight(width()); wanted && *wanted != height()) resize(width(), *wanted);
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
    FInfo->hide();
    setWindowTitle(kCaptionClose);
    FPCMOut->Stop();
    FPCMOut->Close();
    return true;
}

}  // namespace qvfshow
