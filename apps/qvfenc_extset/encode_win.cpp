// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfenc_extset/encode_win.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "apps/qvfenc_extset/controls.h"
#include "extset/extend_setting.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "platform/files/system_save_steps.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"
#include "container/path_text.h"

namespace qvfenc_extset {

namespace {

using qvf::encode::EncodeError;
using qvf::encode::EncodeJob;
using qvf::encode::EncodeOutcome;

// A file dialog filter in "description|pattern" form, handed to ChooseSaveFile below.
constexpr const char* kQvfFilter = "QVF files (*.qvf)|*.qvf";
// Message text breaks lines with CR LF throughout.
constexpr const char* kCrLf = "\r\n";

// Frames written out of the total, for example 120/3000.
std::string Progress(uint32_t done, uint32_t total) {
    return qvfenc_extset::TEncodeWin::tr("エンコード中です… %1/%2フレームを書き込みました。").arg(done).arg(total).toStdString();
}

std::string TargetProgress(uint32_t done, uint32_t total) {
    // done is widened to 64 bits before the multiply so large counts do not wrap, and a total of 0
    // shows 0% without dividing. For example, 150 of 600 shows 25%.
    return qvfenc_extset::TEncodeWin::tr("目標サイズに合わせてエンコード中です… %1%").arg(total ? uint64_t(done) * 100 / total : 0).toStdString();
}

// Asks for the target size until it is empty (the best quality), a size, or cancelled (nothing).
std::optional<std::optional<uint64_t>> AskTargetSize(QWidget* parent) {
    // An outer nullopt means cancelled. An empty inner optional means best quality.
    auto& prompts = platform::Prompts();
    std::string text;
    for (;;) {
        const auto answer = prompts.AskText(
            parent, {qvfenc_extset::TEncodeWin::tr("目標サイズ").toStdString(),
                     qvfenc_extset::TEncodeWin::tr("QVFファイルの上限サイズ（バイト数、またはK・M・G付き。例: 700K, 12M）。\n"
                                    "空欄なら最高画質でエンコードします。").toStdString(),
                     text});
        if (!answer) return std::nullopt;
        // The last text typed is shown again when the question repeats, so a wrong size can be
        // corrected.
        text = *answer;
        const auto first = text.find_first_not_of(" \t");
        // Only blanks and tabs, or nothing at all, means no target: best quality.
        if (first == std::string::npos) return std::optional<uint64_t>();
        // Trims blanks and tabs at both ends, so "  12M " is parsed as "12M".
        text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
        // A size that parses ends the loop. Any other text shows an error and the question comes
        // back.
        if (const auto bytes = qvf::encode::ParseByteSize(text)) return std::optional<uint64_t>(bytes);
        prompts.ShowMessage(parent, {qvfenc_extset::TEncodeWin::tr("目標サイズは、バイト数か、K・M・Gを付けた数で指定してください。").toStdString(),
                                     qvfenc_extset::TEncodeWin::tr("エラー").toStdString(),
                                     platform::MessageButtons::Ok, platform::MessageIcon::Error});
    }
}

std::string BytesText(uint64_t bytes) {
    // The MiB figure has three decimals, e.g. 1572864 bytes shows as 1.500 MiB.
    return qvfenc_extset::TEncodeWin::tr("%1 バイト（%2 MiB）")
        .arg(QString::number(bytes), QString::fromStdString(qvf::FormatFixed(double(bytes) / 1024 / 1024, 3)))
        .toStdString();
}

// A target size no quality step reaches, in the window's language.
std::string UnreachableText(uint64_t target, uint64_t smallest) {
    return qvfenc_extset::TEncodeWin::tr("目標サイズ %1にはできません。このジョブのムービーは最小でも約 %2になります。")
        .arg(QString::fromStdString(BytesText(target)), QString::fromStdString(BytesText(smallest)))
        .toStdString();
}

// False, told through `refuse`, when no movie of the job, whatever its pictures, fits in `target`.
bool Reachable(std::optional<uint64_t> target, const EncodeJob& job, const std::function<void(const std::string&)>& refuse) {
    // floor is the smallest movie the job can make. No target (best quality) always passes; a
    // target of 500000 against a floor of 800000 is refused.
    const uint64_t floor = qvf::encode::MovieFloorBytes(job);
    if (!target || *target >= floor) return true;
    refuse(UnreachableText(*target, floor));
    return false;
}

// Whether the job rule takes the job; a refusal is told.
bool Allowed(const EncodeJob& job, const qvf::source::TSourceVideoInfo& source,
             const std::function<void(const std::string&)>& refuse) {
    // CheckJob refuses by throwing EncodeError. Other exceptions are not caught here.
    try {
        qvf::encode::CheckJob(job, source);
        return true;
    } catch (const EncodeError& e) {
        refuse(e.what());
        return false;
    }
}

// Hands the run's progress and warnings to the window and its Cancel to the run, across the threads.
class WindowObserver final : public qvf::encode::EncodeObserver {
public:
    // Made in Work on the worker thread. It holds references to the window's atomics, so it must
    // not outlive the window.
    WindowObserver(TEncodeWin& window, std::atomic<uint32_t>& done, std::atomic<uint32_t>& total,
                   const std::atomic<bool>& cancel)
        : window_(window), done_(done), total_(total), cancel_(cancel) {}
    void ShowProgress(uint32_t done, uint32_t total) override {
        // Only stores the counts. The poll timer copies them into the widgets on the UI thread, so
        // no widget is touched from the worker.
        total_ = total;
        done_ = done;
    }
    bool CancelRequested() override { return cancel_; }
    // Called on the worker thread. AddWarning takes the warnings lock.
    void Warn(const qvf::encode::EncodeWarning& warning) override { window_.AddWarning(warning); }

private:
    TEncodeWin& window_;
    std::atomic<uint32_t>&done_, &total_;
    const std::atomic<bool>& cancel_;
};

// The most damaged pictures a closing message names one by one; the rest are counted.
constexpr size_t kWarningsListed = 5;

// The paragraph a closing message adds after a blank line to tell of the pictures left out and of a file
// that ends early, or nothing.
std::string WarningsParagraph(const std::vector<qvf::encode::EncodeWarning>& warnings) {
    // Replaced pictures are gathered by time. Each FileEnds warning adds its own paragraph as it
    // is met, ahead of the pictures' paragraph.
    std::vector<double> pictures;
    std::string text;
    for (const qvf::encode::EncodeWarning& warning : warnings) {
        if (!warning.FileEnds) pictures.push_back(warning.Time);
        else
            text += std::string(kCrLf) + kCrLf +
                    qvfenc_extset::TEncodeWin::tr("ファイルが%1で途切れているか壊れているため、そこで終わります。")
                        .arg(QString::fromStdString(qvf::FormatClockTime(warning.Time)))
                        .toStdString();
    }
    if (pictures.empty()) return text;
    text += std::string(kCrLf) + kCrLf +
            qvfenc_extset::TEncodeWin::tr("デコードできない画像が%1枚あったため、直前の画像で代用しました。")
                .arg(pictures.size())
                .toStdString();
    // At most kWarningsListed times are listed. With 8 pictures, five are named and "ほか3枚"
    // follows.
    for (size_t i = 0; i < pictures.size() && i < kWarningsListed; ++i)
        text += kCrLf + qvfenc_extset::TEncodeWin::tr("・%1").arg(QString::fromStdString(qvf::FormatClockTime(pictures[i]))).toStdString();
    if (pictures.size() > kWarningsListed)
        text += kCrLf + qvfenc_extset::TEncodeWin::tr("ほか%1枚").arg(pictures.size() - kWarningsListed).toStdString();
    return text;
}

// The paragraph a closing message adds when the sound gave way to reach the target size, or nothing.
std::string SoundRateParagraph(uint32_t loweredRate) {
    // 0 means the sound rate was not lowered.
    if (loweredRate == 0) return {};
    return std::string(kCrLf) + kCrLf +
           qvfenc_extset::TEncodeWin::tr("目標サイズに収めるため、音声のサンプリングレートを%1 Hzに下げました。").arg(loweredRate).toStdString();
}

}  // namespace

// A fixed-size tool window with only a title bar. It is not modal because Run drives its own event
// loop.
TEncodeWin::TEncodeWin(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("EncodeWin");
    setWindowTitle(tr("QVFファイルにエンコード"));
    setModal(false);
    setFont(platform::JapaneseUiFont(12));
    setFixedSize(320, 96);
    PrgInfoLbl = MakeLabel(this, "PrgInfoLbl", "", 8, 8);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 32, 304, 17);
    ProgressBar1->setTextVisible(false);
    CancelBtn = MakeButton(this, "CancelBtn", tr("キャンセル"), {229, 60, 83, 25});
    // The worker thread never touches the widgets. This 30 ms timer carries its progress into them
    // on the UI thread.
    PollTimer = new QTimer(this);
    PollTimer->setInterval(30);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(PollTimer, &QTimer::timeout, this, [this] { PollTimerTimer(); });
}

TEncodeWin::~TEncodeWin() = default;

// Sets all the state the worker and the timer share before the worker starts. total_ starts at the
// job's output frame count until the run reports its own.
void TEncodeWin::ResetForRun(const EncodeJob& job, bool targeted) {
    targeted_ = targeted;
    done_ = 0;
    total_ = qvf::encode::OutputFrameCount(job.Setting);
    cancel_ = false;
    ended_ = false;
    reading_ = -1;
    closingProgram_ = false;
    result_ = {};
    loweredSoundRate_ = 0;
    errorText_.clear();
    warnings_.clear();
    outcome_ = Outcome::Failed;
    CancelBtn->setEnabled(true);
    SetText(PrgInfoLbl, targeted_ ? TargetProgress(0, total_) : Progress(0, total_));
    // Capped at INT32_MAX because QProgressBar takes int.
    ProgressBar1->setRange(0, int(std::min<uint32_t>(total_, INT32_MAX)));
    ProgressBar1->setValue(0);
}

// Runs on the worker thread. Every path ends with ended_ set, which the poll timer watches to end
// Run's loop; the results are written before it.
void TEncodeWin::Work(const EncodeJob& job, const EncodeServices& services, std::optional<uint64_t> target) {
    try {
        std::unique_ptr<qvf::source::SourceProbe> probe = services.NewProbe(qvf::source::ProbeReading::Forward);
        // A source without keyframe index is read whole first; Cancel stops that too.
        probe->SetOpenProgress([this](double fraction) {
            // Thousandths clamped to 0..1, so a fraction of 0.4567 gives 456. -1 means no
            // whole-file read is under way.
            reading_ = int(std::clamp(fraction, 0.0, 1.0) * 1000);
            return !cancel_;
        });
        const bool opened = probe->OpenSourceVideo(job.Source);
        reading_ = -1;
        if (!opened) {
            // A failed open after Cancel counts as cancelled, not as an error.
            if (cancel_) {
                outcome_ = Outcome::Cancelled;
                ended_ = true;
                return;
            }
            // Caught below, where it becomes errorText_.
            throw EncodeError(qvf::PathText(job.Source) + ": " + probe->GetProbeErrorText());
        }
        std::unique_ptr<qvf::source::SourceAudio> sound = services.NewSound();
        WindowObserver observer(*this, done_, total_, cancel_);
        if (target) {
            const qvf::encode::TargetSizeResult targeted =
                qvf::encode::RunEncodeToSize(job, *target, *probe, *sound, observer,
                                                 qvf::encode::EstimateHelperProbe(services.NewProbe));
            result_ = targeted.Encode;
            // Only a lowered rate is kept, for the closing message; otherwise it stays 0.
            if (targeted.SampleRate < job.SampleRate) loweredSoundRate_ = targeted.SampleRate;
        } else {
            result_ = qvf::encode::RunEncode(job, *probe, *sound, observer);
        }
        // Any outcome other than Finished is reported as Cancelled.
        outcome_ = result_.Outcome == EncodeOutcome::Finished ? Outcome::Finished : Outcome::Cancelled;
    } catch (const qvf::encode::UnreachableSize& e) {
        errorText_ = UnreachableText(e.Target, e.Smallest);
        outcome_ = Outcome::Failed;
    } catch (const std::exception& e) {
        errorText_ = e.what();
        outcome_ = Outcome::Failed;
    }
    ended_ = true;
}

// job, services and target are captured by reference. The join before returning keeps them in
// scope for the worker.
TEncodeWin::Outcome TEncodeWin::Run(const EncodeJob& job, const EncodeServices& services, std::optional<uint64_t> target) {
    ResetForRun(job, target.has_value());
    std::thread worker([&] { Work(job, services, target); });
    PollTimer->start();
    show();
    QEventLoop loop;
    loop_ = &loop;
    // The loop is skipped when the worker has already ended. Otherwise the poll timer quits it
    // once ended_ is set.
    if (!ended_) loop.exec();
    loop_ = nullptr;
    PollTimer->stop();
    hide();
    // ended_ is set as Work's last step, so this only waits for the thread to return.
    worker.join();
    return outcome_;
}

// Reached from the worker through WindowObserver::Warn. The lock guards the list against
// concurrent use.
void TEncodeWin::AddWarning(const qvf::encode::EncodeWarning& warning) {
    const std::lock_guard<std::mutex> lock(warningsLock_);
    warnings_.push_back(warning);
}

void TEncodeWin::CancelBtnClick() {
    // Pressing Cancel after the run has ended does nothing.
    if (ended_) return;
    cancel_ = true;
    // The button is disabled so Cancel is asked only once. The poll timer leaves this label alone
    // while cancel_ is set.
    CancelBtn->setEnabled(false);
    SetText(PrgInfoLbl, tr("キャンセルしています…").toStdString());
}

// ClosingProgram then tells EncodeCurrentJob to show no closing message.
void TEncodeWin::CancelForClose() {
    closingProgram_ = true;
    CancelBtnClick();
}

void TEncodeWin::PollTimerTimer() {
    if (ended_) {
        PollTimer->stop();
        if (loop_) loop_->quit();
        return;
    }
    // While cancelling, the label keeps its cancelling text.
    if (cancel_) return;
    // reading_ is 0 or more only during a whole-file read. The bar then counts in thousandths, so
    // 456 shows 45%.
    if (const int reading = reading_; reading >= 0) {
        SetText(PrgInfoLbl, tr("動画を調べています… %1%").arg(reading / 10).toStdString());
        ProgressBar1->setMaximum(1000);
        ProgressBar1->setValue(reading);
        return;
    }
    const uint32_t done = done_, total = total_;
    SetText(PrgInfoLbl, targeted_ ? TargetProgress(done, total) : Progress(done, total));
    ProgressBar1->setMaximum(int(std::min<uint32_t>(total, INT32_MAX)));  // a further pass adds to it
    ProgressBar1->setValue(int(std::min<uint32_t>(done, INT32_MAX)));
}

namespace {

// The movie is made: says so, with the warnings, and offers to play it.
void OfferToPlay(QWidget* parent, const TEncodeWin& window, const EncodeJob& job, const EncodeServices& services) {
    auto& prompts = platform::Prompts();
    // The warning icon and caption are used when any warning was kept.
    const bool warned = !window.warnings().empty();
    const std::string text = qvfenc_extset::TEncodeWin::tr("QVFファイルを作成しました。").toStdString() + kCrLf +
                             qvf::PathText(job.Output) + SoundRateParagraph(window.loweredSoundRate()) +
                             WarningsParagraph(window.warnings()) + kCrLf + kCrLf +
                             qvfenc_extset::TEncodeWin::tr("qvfshowで再生しますか？").toStdString();
    const QString caption = warned ? qvfenc_extset::TEncodeWin::tr("警告") : qvfenc_extset::TEncodeWin::tr("情報");
    // Answering Yes when PlayMovie is missing or returns false shows a could-not-start error.
    if (prompts.ShowMessage(parent, {text, caption.toStdString(), platform::MessageButtons::YesNo,
                                     warned ? platform::MessageIcon::Warning : platform::MessageIcon::Information}) ==
            platform::MessageResult::Yes &&
        !(services.PlayMovie && services.PlayMovie(job.Output))) {
        prompts.ShowMessage(parent, {qvfenc_extset::TEncodeWin::tr("qvfshowを起動できませんでした。").toStdString(),
                                     qvfenc_extset::TEncodeWin::tr("エラー").toStdString(), platform::MessageButtons::Ok,
                                     platform::MessageIcon::Error});
    }
}

// Finished offers to play the movie, Cancelled says so, and Failed shows errorText_ with any
// warnings.
void TellOutcome(QWidget* parent, const TEncodeWin& window, TEncodeWin::Outcome outcome, const EncodeJob& job,
                 const EncodeServices& services) {
    auto& prompts = platform::Prompts();
    switch (outcome) {
        case TEncodeWin::Outcome::Finished:
            OfferToPlay(parent, window, job, services);
            break;
        case TEncodeWin::Outcome::Cancelled:
            prompts.ShowMessage(parent, {qvfenc_extset::TEncodeWin::tr("キャンセルしました。").toStdString(),
                                         qvfenc_extset::TEncodeWin::tr("情報").toStdString(), platform::MessageButtons::Ok,
                                         platform::MessageIcon::Information});
            break;
        case TEncodeWin::Outcome::Failed:
            prompts.ShowMessage(parent, {qvfenc_extset::TEncodeWin::tr("エンコードできませんでした。").toStdString() + kCrLf +
                                             window.errorText() + WarningsParagraph(window.warnings()),
                                         qvfenc_extset::TEncodeWin::tr("エラー").toStdString(), platform::MessageButtons::Ok,
                                         platform::MessageIcon::Error});
            break;
    }
}

}  // namespace

// The order is: check the job, ask the target size, check reachability, ask where to save, check
// again with the output set, then run. Cancelling any question ends silently.
void EncodeCurrentJob(QWidget* parent, const std::filesystem::path& video, const qvf::source::TSourceVideoInfo& source,
                      const qvf::TExtendSetting& setting, const EncodeServices& services,
                      const std::function<void(TEncodeWin*)>& running) {
    auto& prompts = platform::Prompts();
    const auto refuse = [&](const std::string& why) {
        prompts.ShowMessage(parent, {qvfenc_extset::TEncodeWin::tr("エンコードできません。").toStdString() + kCrLf + why,
                                     qvfenc_extset::TEncodeWin::tr("エラー").toStdString(),
                                     platform::MessageButtons::Ok, platform::MessageIcon::Error});
    };
    EncodeJob job;
    job.Source = video;
    job.Setting = setting;
    // This first check runs without an output, so a refused job is told before any question.
    if (!Allowed(job, source, refuse)) return;
    const auto target = AskTargetSize(parent);
    // A target under the smallest movie the job can make is told before the save questions.
    if (!target || !Reachable(*target, job, refuse)) return;
    const platform::FileDialogRequest dialog{{}, kQvfFilter, "qvf", video.parent_path(),
                                             qvf::PathText(qvf::encode::DefaultOutput(video, {}).filename())};
    const auto chosen = prompts.ChooseSaveFile(parent, dialog);
    if (!chosen) return;
    job.Output = *chosen;
    job.SaveSteps = &qvf::files::RealSaveSteps();
    // Checked again now that Output and SaveSteps are set.
    if (!Allowed(job, source, refuse)) return;

    TEncodeWin window(parent);
    // running gets the window during the run and nullptr after it, so its holder can reach
    // CancelForClose only while the window runs.
    if (running) running(&window);
    const TEncodeWin::Outcome outcome = window.Run(job, services, *target);
    if (running) running(nullptr);
    if (window.ClosingProgram()) return;  // the user is leaving: no message holds the program up
    TellOutcome(parent, window, outcome, job, services);
}

}  // namespace qvfenc_extset
