#include "apps/qvfenc_extset/encode_win.h"

#include <QEventLoop>
#include <algorithm>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "apps/qvfenc_extset/controls.h"
#include "extset/extend_setting.h"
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

constexpr const char* kQvfFilter = "QVF files (*.qvf)|*.qvf";
constexpr const char* kCrLf = "\r\n";

std::string Progress(uint32_t done, uint32_t total) {
    return "エンコード中です… " + std::to_string(done) + "/" + std::to_string(total) + "フレームを書き込みました。";
}

std::string TargetProgress(uint32_t done, uint32_t total) {
    return "目標サイズに合わせてエンコード中です… " + std::to_string(total ? uint64_t(done) * 100 / total : 0) + "%";
}

// Asks for the target size until it is empty (the best quality), a size, or cancelled (nothing).
std::optional<std::optional<uint64_t>> AskTargetSize(QWidget* parent) {
    auto& prompts = platform::Prompts();
    std::string text;
    for (;;) {
        const auto answer = prompts.AskText(
            parent, {"目標サイズ", "QVFファイルの上限サイズ（バイト数、またはK・M・G付き。例: 700K, 12M）。\n"
                                   "空欄なら最高画質でエンコードします。",
                     text});
        if (!answer) return std::nullopt;
        text = *answer;
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return std::optional<uint64_t>();
        text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
        if (const auto bytes = qvf::encode::ParseByteSize(text)) return std::optional<uint64_t>(bytes);
        prompts.ShowMessage(parent, {"目標サイズは、バイト数か、K・M・Gを付けた数で指定してください。", "エラー",
                                     platform::MessageButtons::Ok, platform::MessageIcon::Error});
    }
}

// Hands the run's progress and warnings to the window and its Cancel to the run, across the threads.
class WindowObserver final : public qvf::encode::EncodeObserver {
public:
    WindowObserver(TEncodeWin& window, std::atomic<uint32_t>& done, std::atomic<uint32_t>& total,
                   const std::atomic<bool>& cancel)
        : window_(window), done_(done), total_(total), cancel_(cancel) {}
    void ShowProgress(uint32_t done, uint32_t total) override {
        total_ = total;
        done_ = done;
    }
    bool CancelRequested() override { return cancel_; }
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
    std::vector<double> pictures;
    std::string text;
    for (const qvf::encode::EncodeWarning& warning : warnings) {
        if (!warning.FileEnds) pictures.push_back(warning.Time);
        else
            text += std::string(kCrLf) + kCrLf + "ファイルが" + qvf::FormatClockTime(warning.Time) +
                    "で途切れているか壊れているため、そこで終わります。";
    }
    if (pictures.empty()) return text;
    text += std::string(kCrLf) + kCrLf + "デコードできない画像が" + std::to_string(pictures.size()) +
            "枚あったため、直前の画像で代用しました。";
    for (size_t i = 0; i < pictures.size() && i < kWarningsListed; ++i)
        text += kCrLf + ("・" + qvf::FormatClockTime(pictures[i]));
    if (pictures.size() > kWarningsListed)
        text += kCrLf + ("ほか" + std::to_string(pictures.size() - kWarningsListed) + "枚");
    return text;
}

}  // namespace

TEncodeWin::TEncodeWin(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("EncodeWin");
    setWindowTitle("QVFファイルにエンコード");
    setModal(false);
    setFont(platform::JapaneseUiFont(12));
    setFixedSize(320, 96);
    PrgInfoLbl = MakeLabel(this, "PrgInfoLbl", "", 8, 8);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 32, 304, 17);
    ProgressBar1->setTextVisible(false);
    CancelBtn = MakeButton(this, "CancelBtn", "キャンセル", {229, 60, 83, 25});
    PollTimer = new QTimer(this);
    PollTimer->setInterval(30);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(PollTimer, &QTimer::timeout, this, [this] { PollTimerTimer(); });
}

TEncodeWin::~TEncodeWin() = default;

TEncodeWin::Outcome TEncodeWin::Run(const EncodeJob& job, const EncodeServices& services, std::optional<uint64_t> target) {
    targeted_ = target.has_value();
    done_ = 0;
    total_ = qvf::encode::OutputFrameCount(job.Setting);
    cancel_ = false;
    ended_ = false;
    reading_ = -1;
    closingProgram_ = false;
    result_ = {};
    errorText_.clear();
    warnings_.clear();
    outcome_ = Outcome::Failed;
    CancelBtn->setEnabled(true);
    SetText(PrgInfoLbl, targeted_ ? TargetProgress(0, total_) : Progress(0, total_));
    ProgressBar1->setRange(0, int(std::min<uint32_t>(total_, INT32_MAX)));
    ProgressBar1->setValue(0);

    std::thread worker([&] {
        try {
            std::unique_ptr<qvf::source::SourceProbe> probe = services.NewProbe();
            // A source without keyframe index is read whole first; Cancel stops that too.
            probe->SetOpenProgress([this](double fraction) {
                reading_ = int(std::clamp(fraction, 0.0, 1.0) * 1000);
                return !cancel_;
            });
            const bool opened = probe->OpenSourceVideo(job.Source);
            reading_ = -1;
            if (!opened) {
                if (cancel_) {
                    outcome_ = Outcome::Cancelled;
                    ended_ = true;
                    return;
                }
                throw EncodeError(qvf::PathText(job.Source) + ": " + probe->GetProbeErrorText());
            }
            std::unique_ptr<qvf::source::SourceAudio> sound = services.NewSound();
            WindowObserver observer(*this, done_, total_, cancel_);
            result_ = target ? qvf::encode::RunEncodeToSize(job, *target, *probe, *sound, observer, services.NewProbe).Encode
                             : qvf::encode::RunEncode(job, *probe, *sound, observer);
            outcome_ = result_.Outcome == EncodeOutcome::Finished ? Outcome::Finished : Outcome::Cancelled;
        } catch (const std::exception& e) {
            errorText_ = e.what();
            outcome_ = Outcome::Failed;
        }
        ended_ = true;
    });
    PollTimer->start();
    show();
    QEventLoop loop;
    loop_ = &loop;
    if (!ended_) loop.exec();
    loop_ = nullptr;
    PollTimer->stop();
    hide();
    worker.join();
    return outcome_;
}

void TEncodeWin::AddWarning(const qvf::encode::EncodeWarning& warning) {
    const std::lock_guard<std::mutex> lock(warningsLock_);
    warnings_.push_back(warning);
}

void TEncodeWin::CancelBtnClick() {
    if (ended_) return;
    cancel_ = true;
    CancelBtn->setEnabled(false);
    SetText(PrgInfoLbl, "キャンセルしています…");
}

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
    if (cancel_) return;
    if (const int reading = reading_; reading >= 0) {
        SetText(PrgInfoLbl, "動画を調べています… " + std::to_string(reading / 10) + "%");
        ProgressBar1->setMaximum(1000);
        ProgressBar1->setValue(reading);
        return;
    }
    const uint32_t done = done_, total = total_;
    SetText(PrgInfoLbl, targeted_ ? TargetProgress(done, total) : Progress(done, total));
    ProgressBar1->setMaximum(int(std::min<uint32_t>(total, INT32_MAX)));  // a further pass adds to it
    ProgressBar1->setValue(int(std::min<uint32_t>(done, INT32_MAX)));
}

void EncodeCurrentJob(QWidget* parent, const std::filesystem::path& video, const qvf::source::TSourceVideoInfo& source,
                      const qvf::TExtendSetting& setting, const EncodeServices& services,
                      const std::function<void(TEncodeWin*)>& running) {
    auto& prompts = platform::Prompts();
    const auto refuse = [&](const std::string& why) {
        prompts.ShowMessage(parent, {std::string("エンコードできません。") + kCrLf + why, "エラー",
                                     platform::MessageButtons::Ok, platform::MessageIcon::Error});
    };
    EncodeJob job;
    job.Source = video;
    job.Setting = setting;
    try {
        qvf::encode::CheckJob(job, source);
    } catch (const EncodeError& e) {
        refuse(e.what());
        return;
    }
    const auto target = AskTargetSize(parent);
    if (!target) return;
    const platform::FileDialogRequest dialog{{}, kQvfFilter, "qvf", video.parent_path(),
                                             qvf::PathText(qvf::encode::DefaultOutput(video, {}).filename())};
    const auto chosen = prompts.ChooseSaveFile(parent, dialog);
    if (!chosen) return;
    job.Output = *chosen;
    job.SaveSteps = &qvf::files::RealSaveSteps();
    try {
        qvf::encode::CheckJob(job, source);
    } catch (const EncodeError& e) {
        refuse(e.what());
        return;
    }

    TEncodeWin window(parent);
    if (running) running(&window);
    const TEncodeWin::Outcome outcome = window.Run(job, services, *target);
    if (running) running(nullptr);
    if (window.ClosingProgram()) return;  // the user is leaving: no message holds the program up
    switch (outcome) {
        case TEncodeWin::Outcome::Finished: {
            const bool warned = !window.warnings().empty();
            const std::string text = std::string("QVFファイルを作成しました。") + kCrLf + qvf::PathText(job.Output) +
                                     WarningsParagraph(window.warnings()) + kCrLf + kCrLf + "qvfshowで再生しますか？";
            if (prompts.ShowMessage(parent, {text, warned ? "警告" : "情報", platform::MessageButtons::YesNo,
                                             warned ? platform::MessageIcon::Warning : platform::MessageIcon::Information}) ==
                    platform::MessageResult::Yes &&
                !(services.PlayMovie && services.PlayMovie(job.Output))) {
                prompts.ShowMessage(parent, {"qvfshowを起動できませんでした。", "エラー", platform::MessageButtons::Ok,
                                             platform::MessageIcon::Error});
            }
            break;
        }
        case TEncodeWin::Outcome::Cancelled:
            prompts.ShowMessage(parent, {"キャンセルしました。", "情報", platform::MessageButtons::Ok,
                                         platform::MessageIcon::Information});
            break;
        case TEncodeWin::Outcome::Failed:
            prompts.ShowMessage(parent, {std::string("エンコードできませんでした。") + kCrLf + window.errorText() +
                                             WarningsParagraph(window.warnings()),
                                         "エラー", platform::MessageButtons::Ok, platform::MessageIcon::Error});
            break;
    }
}

}  // namespace qvfenc_extset
