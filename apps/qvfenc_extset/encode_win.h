// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The settings window's encode command: asks for a target size (empty: the best quality) and where the movie
// goes, encodes the current job on a thread of its own while a progress window with Cancel shows how far it
// is (one bar over the sample runs and every pass of a target size; not modal: the settings window stays
// usable), then names the movie and offers to play it in qvfshow. A target size that no movie of the job can
// reach is refused before the save dialog. Pictures of a damaged source left out on
// the way do not stop the encoding: the closing message lists them.

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "encode/encode_run.h"
#include "encode/size_target.h"
#include "source/source_audio.h"
#include "source/source_probe.h"

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qvfenc_extset {

// What the encoding needs from the platform. The encoding thread reads the source through a probe and a
// sound reader of its own (the window keeps using its probe for the preview meanwhile).
struct EncodeServices {
    // A probe that reads as asked: forward for the encode, as the estimate asks for its helper.
    qvf::encode::ReadingProbeMaker NewProbe;
    std::function<std::unique_ptr<qvf::source::SourceAudio>()> NewSound;
    // Starts qvfshow on the movie; false when it could not be started.
    std::function<bool(const std::filesystem::path& movie)> PlayMovie;
};

// The progress window of one encoding.
class TEncodeWin : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(qvfenc_extset)
public:
    explicit TEncodeWin(QWidget* parent = nullptr);
    ~TEncodeWin() override;

    QLabel* PrgInfoLbl;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;
    QTimer* PollTimer;

    enum class Outcome { Finished, Cancelled, Failed };
    // Encodes the job (to at most `target` bytes when given) on a thread while the window, not modal, shows
    // its progress; returns (the window hidden) when the thread has ended. Other windows take input meanwhile.
    Outcome Run(const qvf::encode::EncodeJob& job, const EncodeServices& services,
                std::optional<uint64_t> target = std::nullopt);
    const qvf::encode::EncodeResult& result() const { return result_; }
    // The movie's sound rate when an encode to a target size lowered it to reach the size, else 0.
    uint32_t loweredSoundRate() const { return loweredSoundRate_; }
    const std::string& errorText() const { return errorText_; }
    // What the run warned of, in its order; read once Run has returned.
    const std::vector<qvf::encode::EncodeWarning>& warnings() const { return warnings_; }
    // From the encoding's thread.
    void AddWarning(const qvf::encode::EncodeWarning& warning);

    // Cancel, Esc and closing the window all ask the encoding to stop; the window closes once it has.
    void CancelBtnClick();
    // Cancels because the program is closing: no closing message follows.
    void CancelForClose();
    bool ClosingProgram() const { return closingProgram_; }

protected:
    void reject() override { CancelBtnClick(); }

private:
    // Sets the window and the run's state for a new run.
    void ResetForRun(const qvf::encode::EncodeJob& job, bool targeted);
    // The run, on its own thread: opens the source, encodes, and leaves the outcome; sets ended_ last.
    void Work(const qvf::encode::EncodeJob& job, const EncodeServices& services, std::optional<uint64_t> target);
    void PollTimerTimer();

    std::atomic<uint32_t> done_{0}, total_{0};
    std::atomic<bool> cancel_{false}, ended_{false};
    // Thousandths of a whole-file reading at open (a source without keyframe index), -1 when none runs.
    std::atomic<int> reading_{-1};
    bool closingProgram_ = false;
    QPointer<QEventLoop> loop_;
    qvf::encode::EncodeResult result_;
    uint32_t loweredSoundRate_ = 0;
    std::string errorText_;
    std::mutex warningsLock_;
    std::vector<qvf::encode::EncodeWarning> warnings_;
    Outcome outcome_ = Outcome::Failed;
    bool targeted_ = false;
};

// The menu command: the save dialog, the progress window and the closing message. `running` is told the
// progress window while the encoding runs, and nullptr once it has ended (before the closing message).
void EncodeCurrentJob(QWidget* parent, const std::filesystem::path& video, const qvf::source::TSourceVideoInfo& source,
                      const qvf::TExtendSetting& setting, const EncodeServices& services,
                      const std::function<void(TEncodeWin*)>& running = {});

}  // namespace qvfenc_extset
