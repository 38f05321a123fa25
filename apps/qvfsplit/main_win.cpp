// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfsplit/main_win.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <climits>
#include <iostream>

#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/user_prompts.h"

namespace qvfsplit {

namespace {

// A bar's range is an int; counts beyond it are shown scaled.
void SetBar(QProgressBar* bar, uint32_t position, uint32_t maximum) {
    if (maximum == 0) {
        // An empty pass is a full bar rather than Qt's busy indicator.
        bar->setRange(0, 1);
        bar->setValue(1);
        return;
    }
    const uint32_t scale = maximum / INT_MAX + 1;
    bar->setRange(0, int(maximum / scale));
    bar->setValue(int(position / scale));
}

}  // namespace

std::string SplitSummary(const std::filesystem::path& input, const qvf::SplitResult& result) {
    const qvf::SplitOutputs out = qvf::SplitOutputsFor(input);
    const auto name = [](const std::filesystem::path& p) { return platform::QStringFromPath(p).toStdString(); };
    // Each frame gives a .lzs and a .png file.
    return name(out.FrameFolder) + ": " + std::to_string(2 * uint64_t(result.FramesWritten)) + " files (" +
           (result.Outcome == qvf::SplitOutcome::Cancelled ? "cancelled, " : "") +
           std::to_string(result.FramesWritten) + " frames); " + name(out.InfoText.filename()) + " and " +
           name(out.Wave.filename()) + " beside it";
}

TMain::TMain(std::filesystem::path firstArgument, std::ostream* report, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      firstArgument_(std::move(firstArgument)),
      report_(report ? report : &std::cout) {
    setObjectName("Main");
    setFixedSize(459, 32);
    setFont(platform::JapaneseUiFont(12));

    AudioPrg = new QProgressBar(this);
    AudioPrg->setObjectName("AudioPrg");
    AudioPrg->setGeometry(0, 0, 369, 15);
    AudioPrg->setTextVisible(false);
    VideoPrg = new QProgressBar(this);
    VideoPrg->setObjectName("VideoPrg");
    VideoPrg->setGeometry(0, 16, 369, 15);
    VideoPrg->setTextVisible(false);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(376, 3, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    FormCreate();
}

void TMain::FormCreate() {
    platform::SetApplicationTitle(this, kTitle);
    platform::ScheduleStartup(this, [this] { Timer1Timer(); });
    platform::AcceptFileDrops(this, [this] { return state_ == State::Stopped; },
                              [this](const std::filesystem::path& file) { SplitDroppedFile(file); });
}

void TMain::SplitDroppedFile(const std::filesystem::path& file) {
    if (state_ != State::Stopped) return;
    firstArgument_ = file;
    Timer1Timer();
}

void TMain::Timer1Timer() {
    if (state_ == State::Ended) return;  // the window was closed before the start-up timer fired
    cancelRequested_ = false;
    state_ = State::Running;
    // Whatever stops the run, the window no longer counts as running; a failure leaves it Stopped.
    struct StopOnExit {
        State& state;
        ~StopOnExit() {
            if (state == State::Running) state = State::Stopped;
        }
    } stop{state_};

    const auto input = platform::ChooseStartupFile(this, firstArgument_, {{}, kOpenFilter, kDefaultExtension, {}, {}});
    if (!input) return End();
    const qvf::SplitResult result = qvf::RunSplit(*input, *this);
    if (result.Outcome == qvf::SplitOutcome::NotQvf) {
        platform::Prompts().ShowMessage(this, {tr(kNotSupported).toStdString(), {}, platform::MessageButtons::Ok,
                                               platform::MessageIcon::None});
    } else {
        // The window vanishes with the run: the terminal keeps what it did.
        *report_ << SplitSummary(*input, result) << std::endl;
    }
    End();
}

void TMain::BitBtn1Click() {
    // After a failure the run is over and the window has no close box: Cancel is the way out.
    if (state_ == State::Stopped) return End();
    cancelRequested_ = true;
}

void TMain::End() {
    state_ = State::Ended;
    platform::EndProgram(this);
}

void TMain::ShowPosition(qvf::SplitPass pass, uint32_t position, uint32_t maximum) {
    SetBar(pass == qvf::SplitPass::Sound ? AudioPrg : VideoPrg, position, maximum);
}

void TMain::AtMessagePoint() { platform::ProcessPendingMessages(); }

void TMain::keyPressEvent(QKeyEvent* event) {
    // Cancel is the window's cancel button: Esc presses it.
    if (event->key() == Qt::Key_Escape) {
        BitBtn1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMain::closeEvent(QCloseEvent* event) {
    // The run is on the call stack while it processes messages: a close request (from the window system)
    // asks it to stop instead, and the run then ends the program itself.
    if (state_ == State::Running) {
        cancelRequested_ = true;
        event->ignore();
        return;
    }
    // In every other state closing ends the program. (A tool window does not count as the application's
    // last window, so closing it alone would leave the process running without a window.)
    QWidget::closeEvent(event);
    state_ = State::Ended;
    QCoreApplication::quit();
}

}  // namespace qvfsplit
