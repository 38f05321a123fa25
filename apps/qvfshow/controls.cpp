// SPDX-License-Identifier: GPL-2.0-or-later
// The player's controls: pause and resume, jumps, frame steps, full screen, the keys and the mouse that reach
// them, and the status bar's second section that they bring up. See main_win.h for what each does.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <algorithm>

#include "apps/qvfshow/main_win.h"
#include "platform/shell/app_shell.h"
#include "playback/position_text.h"

namespace qvfshow {

uint64_t TMain::Position() {
    if (FPaused) return FPausedAt;
    const uint32_t now = FClock->TickCount();
    if (int32_t(now - FStartTick) < 0) return FClockBase;  // the sound has not started again yet
    return uint64_t(std::max<int64_t>(0, SampleClockAt(now)));
}

uint64_t TMain::EndSample() {
    const uint32_t frames = FSeeker->ReachableFrames();
    const uint64_t lastFrame = frames > 0 ? FSeeker->ShownFrom(frames - 1) : 0;
    return std::max(lastFrame, uint64_t(FMovieInfo.AudioFrameCount) * FMovieInfo.AudioFrameLength);
}

void TMain::UpdatePositionLabel() {
    UpdateSeekBar();
    if (!FTouched) return;  // an untouched play keeps the whole bar for its counters
    using qvf::playback::PlayerState;
    const uint64_t length = EndSample();
    const uint64_t position = FEnded ? length : std::min(Position(), length);
    const PlayerState state = FEnded ? PlayerState::Ended : FPaused ? PlayerState::Paused : PlayerState::Playing;
    FPositionLabel->setText(
        QString::fromStdString(qvf::playback::PositionText(position, length, FMovieInfo.SampleRate,
                                                                    tr(qvf::playback::StateMark(state)).toStdString())));
    if (FPositionLabel->isHidden()) {
        FPositionLabel->show();
        // Never so narrow that the two sections cannot both show whole: the second, and the first's frames.
        if (FSettings.ShowStatusBar) setMinimumWidth(FStatusBar1->minimumSizeHint().width() + CountersMinimumWidth());
    }
}

void TMain::RestartFrom(uint64_t Sample) {
    // The stream stops and the reader moves only once no refill runs; then the stream starts as it did at
    // the beginning, one silent half first.
    FPCMOut->Suspend();
    FAudioReader->Seek(Sample);
    FPCMOut->Start(Sample);
    FClockBase = uint32_t(std::min<uint64_t>(Sample, UINT32_MAX));
    FStartTick = StartTickFromNow();
}

void TMain::TogglePause() {
    if (!FPlaying || FClosing) return;
    // After the last frame, as in every player, it plays again from the start.
    if (FEnded) return JumpToStart();
    FTouched = true;
    if (!FPaused) {
        const uint64_t clock = Position();
        DisableIntervalTimer();
        // The sound goes on from the very sample where it stopped, and the clock with it.
        FPausedAt = FPCMOut->Suspend().value_or(clock);
        FPaused = true;
    } else {
        FPaused = false;
        RestartFrom(FPausedAt);
        EnableIntervalTimer();
    }
    UpdatePositionLabel();
}

void TMain::ShowSeekResult(uint32_t FramesShownNow, uint64_t Sample) {
    FSeeker->Seek(*FVideoStream, FramesShownNow);
    FFramesShown = FramesShownNow;
    FPictureShown = true;
    RedrawPicture();
    if (FFramesShown > 0) ShowCounters(int64_t(Sample), FSeeker->Stamp(FFramesShown - 1));
    // The next record's head is read ahead as a play does, also when that record is damaged: the play then
    // fails at it as it would have.
    if (FFramesShown < FMovieInfo.FrameCount) {
        const qvf::FrameRecordHead& head = FVideoStream->ReadHead();
        FNextRecordLength = head.RecordLength;
        FNextSampleStamp = head.SampleStamp;
    }
}

void TMain::JumpTo(uint64_t Sample) {
    if (!FPlaying || FClosing) return;
    FTouched = true;
    FEnded = false;
    Sample = std::min(Sample, EndSample());
    DisableIntervalTimer();
    // The picture first: it is what the user waits for.
    ShowSeekResult(FSeeker->FramesShownAt(Sample), Sample);
    if (FPaused) {
        FPausedAt = Sample;
    } else {
        RestartFrom(Sample);
        EnableIntervalTimer();
    }
    UpdatePositionLabel();
}

void TMain::JumpBy(int Seconds) {
    if (!FPlaying || FClosing) return;
    const auto from = int64_t(std::min(Position(), EndSample()));
    JumpTo(uint64_t(std::max<int64_t>(0, from + int64_t(Seconds) * FMovieInfo.SampleRate)));
}

void TMain::JumpToStart() { JumpTo(0); }

void TMain::StepFrame(int Direction) {
    if (!FPlaying || FClosing || !FPaused) return;
    const uint32_t reachable = FSeeker->ReachableFrames();
    uint32_t target;
    if (Direction > 0) {
        if (FFramesShown >= reachable) return;
        target = FFramesShown + 1;
    } else {
        if (FFramesShown <= 1) return;
        target = FFramesShown - 1;
    }
    // The clock stands where the frame is first shown, so resuming goes on from there.
    FPausedAt = FSeeker->ShownFrom(target - 1);
    ShowSeekResult(target, FPausedAt);
    UpdatePositionLabel();
}

void TMain::ToggleFullScreen() {
    if (isFullScreen()) {
        showNormal();
    } else {
        showFullScreen();
    }
}

void TMain::keyPressEvent(QKeyEvent* event) {
    if (!FPlaying || FClosing) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Keys with Ctrl or Alt belong to the system and the window manager.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    for (const TCommand& command : Commands()) {
        if (std::find(command.Keys.begin(), command.Keys.end(), event->key()) == command.Keys.end()) continue;
        platform::RunGuarded(this, command.Run);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMain::mousePressEvent(QMouseEvent* event) {
    // Only a click on the picture counts; the status bar passes its clicks on to here.
    if (event->button() == Qt::LeftButton && FPlaying && !FClosing &&
        event->position().y() < height() - StatusBarSpace()) {
        FClickTimer.start(QApplication::doubleClickInterval());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TMain::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FPlaying || FClosing) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    FClickTimer.stop();  // the first click of the pair pauses nothing
    ToggleFullScreen();
    event->accept();
}

}  // namespace qvfshow
