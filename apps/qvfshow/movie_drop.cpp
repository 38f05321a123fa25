// SPDX-License-Identifier: GPL-2.0-or-later
// A movie dropped on the player's window: the one playing stops and the dropped one plays from its start,
// as if the program had been started with it.
#include <QApplication>
#include <QLabel>

#include "apps/qvfshow/info_win.h"
#include "apps/qvfshow/main_win.h"
#include "apps/qvfshow/pcm_out.h"
#include "container/qvf_header.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/user_prompts.h"

namespace qvfshow {

void TMain::AcceptMovieDrops() {
    // While the start-up still asks for a file, or while the window closes, a drop has nothing to replace.
    platform::AcceptFileDrops(
        this, [this] { return FPlaying && !FClosing && !QApplication::activeModalWidget(); },
        [this](const std::filesystem::path& file) { PlayDroppedMovie(file); });
}

void TMain::PlayDroppedMovie(const std::filesystem::path& file) {
    if (!FPlaying || FClosing) return;
    // A file that is no movie leaves the one playing alone.
    uint32_t fileSize = 0;
    qvf::TQvfInfo info;
    if (qvf::ReadQvfInfo(file, info, fileSize) == 0) {
        platform::Prompts().ShowMessage(this, {tr(kUnsupportedVersion).toStdString(), kMainCaption});
        return;
    }
    StopForAnotherMovie();
    FEnvironment.FirstArgument = file;
    // As at start-up, a movie that cannot be played ends the program once its error has been shown.
    if (!platform::RunGuarded(this, [this] { StartupTimerTimer(); })) EndProgram(1);
}

void TMain::StopForAnotherMovie() {
    DisableIntervalTimer();
    FClickTimer.stop();
    FPCMOut->Stop();
    FPCMOut->Close();
    FPCMOut.reset();  // it reads the movie's audio reader, which the next movie replaces
    FPlaying = false;
    FPaused = false;
    FTouched = false;
    FPausedAt = 0;
    FClockBase = 0;
    FFramesShown = 0;
    FPictureShown = false;
    FPositionLabel->hide();
    FInfo->hide();
}

}  // namespace qvfshow
