// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The qvfsplit window: two progress bars (sound, frames) and Cancel. It starts the split of the file given
// as the first argument (or chosen in the open dialog) once it is on screen, shows the run's progress and
// lets the user stop it at the run's message points; it ends the program when the run is over, after one line
// on standard output that names the frame folder and the files written in it.

#include <QCoreApplication>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <string>

#include "split/split_job.h"

class QProgressBar;
class QPushButton;

namespace qvfsplit {

inline constexpr const char* kTitle = "qvfsplit.exe for QVF0/1/2";
inline constexpr const char* kOpenFilter = "QV-Film File (*.qvf)|*.qvf";
inline constexpr const char* kDefaultExtension = "qvf";
inline constexpr const char* kNotSupported = QT_TRANSLATE_NOOP("qvfsplit", "対応していないバージョンです。");

// The line a split ends with, e.g. "/movies/clip_qvf_png: 140 files (70 frames); clip_info.txt and
// clip_qvf.wav beside it", with "cancelled, " before the frames when the user stopped it.
std::string SplitSummary(const std::filesystem::path& input, const qvf::SplitResult& result);

class TMain : public QWidget, private qvf::SplitObserver {
    Q_DECLARE_TR_FUNCTIONS(qvfsplit)
public:
    enum class State { Starting, Running, Stopped, Ended };

    // The closing line goes to `report` (standard output when null).
    explicit TMain(std::filesystem::path firstArgument, std::ostream* report = nullptr, QWidget* parent = nullptr);

    QProgressBar* AudioPrg;
    QProgressBar* VideoPrg;
    QPushButton* BitBtn1;

    // Starting until the start-up timer has fired; Running during the split; Stopped when a failure ended
    // the run (the error box has been shown and the window stays open); Ended once it asked the program
    // to end, or once its window was closed (which ends the program in every state).
    State state() const { return state_; }
    bool CancelRequested() override { return cancelRequested_.load(); }

    // A movie dropped on the window while no split runs (after a failure) is split as if the program had
    // been started with it.
    void SplitDroppedFile(const std::filesystem::path& file);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void Timer1Timer();
    void BitBtn1Click();
    void End();

    void ShowPosition(qvf::SplitPass pass, uint32_t position, uint32_t maximum) override;
    void AtMessagePoint() override;

    std::filesystem::path firstArgument_;
    std::ostream* report_;
    std::atomic<bool> cancelRequested_{false};
    State state_ = State::Starting;
};

}  // namespace qvfsplit
