// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TMain: the player window. It opens the movie named on the command line (or chosen in the open dialog),
// sizes its client area to the picture, shows the info window when the settings say so, starts the sound
// stream and then shows the frames one by one, each once the sample clock (milliseconds since StartTick,
// counted in samples of the movie's SampleRate) reaches the frame's SampleStamp. StartTick lies one audio
// block after the stream began, when the first decoded block starts to sound. At most one frame is shown per
// timer event and none is skipped. After the last frame the window closes itself and the program ends.
//
// The pacing timer is armed for the next frame's due tick rather than every millisecond; the handler checks
// the same conditions in the same order either way.
//
// The controls of every player (controls.cpp): Space or a click on the picture pauses and resumes, and at
// the end plays again from the start; Left and Right jump 5 s, Down and Up 60 s, Home to the start; while
// paused "." and "," step one frame; F or a double-click toggles full screen (the picture centred on black,
// the status bar and the info window hidden until it is left), Esc leaves it. A pause stops the sound where
// it is and freezes the picture and the clock; a jump shows the picture a play from the start shows at the
// target sample. Either way the sound stream is restarted from the sample where the clock goes on, and the
// clock restarts one audio block later, when that sample is heard, exactly as at the start of playback.
// Once the user has paused or jumped, the window stays on the last frame instead of closing.
//
// The status bar's first section holds the frame counters; once a control has been used, a second section
// shows the state and "position / length". At the movie's own width both show whole: the counters drop their
// samples part, then the word "frames", when the second section leaves too little room for them, and the
// window is never narrower than the second section and the shortest counters need.

#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/qvfshow/audio_reader.h"
#include "apps/qvfshow/pcm_out.h"
#include "apps/qvfshow/settings.h"
#include "codecs/movie_readers.h"
#include "container/qvf_header.h"
#include "platform/audio/sound_device.h"
#include "platform/clock/tick_clock.h"
#include "scale/area_scale.h"
#include "playback/frame_seeker.h"

class QLabel;
class QMenu;
class QStatusBar;

namespace qvfshow {

class TInfo;
class TSeekBar;

// One of the player's commands: what the context menu and the key table call it, the keys it is shown
// with, the keys that reach it, and what it does.
struct TCommand {
    QString Label;
    QString KeyText;
    std::vector<int> Keys;  // Qt::Key values; empty for a command reached by the mouse only
    std::function<void()> Run;
};

inline constexpr const char* kMainCaption = "qvfshow for QVF0/1/2";
inline constexpr const char* kCaptionReadInfo = "Read QVFINFO...";
inline constexpr const char* kCaptionStartPcmOut = "Start PCMOut";
inline constexpr const char* kCaptionClose = "Close QVF...";
inline constexpr const char* kUnsupportedVersion = QT_TRANSLATE_NOOP("qvfshow", "対応していないバージョンです。");
inline constexpr const char* kNotAQvfFile = QT_TRANSLATE_NOOP("qvfshow", "QVF0、QVF1、QVF2 のどの形式のムービーでもありません。");
inline constexpr const char* kOpenFilter = "QV-Film File (*.qvf)|*.qvf";
inline constexpr int kStatusBarHeight = 19;

// The box for a file that is not a movie of the three versions: the Part's text, the file, and why.
std::string UnsupportedVersionText(const std::filesystem::path& file);

// What the window takes from its program.
struct TMainEnvironment {
    std::filesystem::path FirstArgument;  // the first command-line argument as given (may be empty)
    std::filesystem::path SettingsFile;   // the program's path with ".ini"
    platform::TickClock* Clock = nullptr; // the real clock when null
    platform::audio::OutputMode AudioOutput = platform::audio::OutputMode::Sdl;
    std::function<void(int)> EndProgram;  // leaves the event loop with an exit code (QCoreApplication::exit when empty)
};

// Reported after each frame has been drawn (measurements).
struct TFrameShown {
    uint32_t FramesShown = 0;
    uint32_t SampleStamp = 0;
    uint32_t StartTick = 0;
    uint32_t Tick = 0;          // the tick at which the frame was found due
    int64_t SampleClock = 0;
};

class TMain final : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(qvfshow)
public:
    explicit TMain(TMainEnvironment Environment);
    ~TMain() override;

    // The start-up timer's event: opens the movie and starts playback. Scheduled by the constructor.
    void StartupTimerTimer();
    // The pacing timer's event. Public so that tests driving a manual clock fire the events themselves.
    void IntervalTimerTimer();

    bool Playing() const { return FPlaying; }
    uint32_t FramesShown() const { return FFramesShown; }
    uint32_t StartTick() const { return FStartTick; }
    uint32_t NextSampleStamp() const { return FNextSampleStamp; }
    bool IntervalTimerEnabled() const { return FIntervalEnabled; }
    const qvf::TQvfInfo& MovieInfo() const { return FMovieInfo; }
    const std::filesystem::path& FileName() const { return FFileName; }
    const TPlayerSettings& Settings() const { return FSettings; }
    TInfo* Info() const { return FInfo; }
    QStatusBar* StatusBar1() const { return FStatusBar1; }
    // The first section: the counters as last set (" %d/%dframes %d/%dsamples"), and the label that shows
    // them whole or, when the second section leaves too little room, without their samples part.
    const std::string& CountersText() const { return FCountersText; }
    QLabel* CountersLabel() const { return FCountersLabel; }
    TPCMOut* PCMOut() const { return FPCMOut.get(); }
    TAudioReader* AudioReader() const { return FAudioReader.get(); }
    // The picture as last drawn: as wide as the client area was then.
    const QImage& DrawnPicture() const { return FDrawn; }
    void SetFrameObserver(std::function<void(const TFrameShown&)> Observer) { FFrameObserver = std::move(Observer); }

    // The client height that keeps the movie's proportions at a client width (status bar included when
    // shown), or nothing when the movie has no picture size.
    std::optional<int> ProportionalClientHeight(int ClientWidth) const;

    // The controls (also reached through keys and the mouse).
    void TogglePause();
    // Jumps by a signed number of seconds from the present position (clamped to the movie), or to the start.
    void JumpBy(int Seconds);
    void JumpToStart();
    // One frame forward (+1) or back (-1), while paused.
    void StepFrame(int Direction);
    void ToggleFullScreen();
    // The tools of today's players (player_tools.cpp). Zoom: the window at 1 to 4 times the movie's size, as
    // far as the screen allows; the first zoom chooses sharp pixels unless the user chose smooth.
    void SetZoom(int Factor);
    // Whole multiples with sharp pixels, or the smooth stretch, whichever is not in use.
    void ToggleSharpPixels();
    bool SharpPixels() const { return FSettings.SharpPixels.value_or(false); }
    // Volume up (+1) or down (-1) by one step of 10 %; mute on or off. The sound goes on at any level.
    void ChangeVolume(int Steps);
    void ToggleMute();
    // Saves the picture on screen as a PNG file at the movie's size; the file, or nothing when it could
    // not be written anywhere.
    std::optional<std::filesystem::path> TakeSnapshot();
    // Plays the next (+1) or previous (-1) movie of the folder in name order; false past either end.
    bool OpenNeighbour(int Step);
    void ShowKeyTable();
    // Every command with its keys, in the order the context menu and the key table list them.
    std::vector<TCommand> Commands();
    // The context menu as a right click shows it (the caller owns it).
    QMenu* BuildContextMenu();
    TSeekBar* SeekBar() const { return FSeekBar; }
    QWidget* KeyTable() const { return FKeyTable; }
    // The text the status bar shows for a moment (volume, snapshot), empty once it is gone.
    QString Note() const;

    bool Paused() const { return FPaused; }
    // After a control was used, the last frame has been shown and the window stays: Space or a click plays
    // again from the start.
    bool Ended() const { return FEnded; }
    // The sample the clock reads now (frozen while paused).
    uint64_t Position();
    // The movie's length on the sample clock: its last frame or the end of its sound, whichever is later
    // (what the second section shows after the position, and where jumps stop).
    uint64_t Length() { return EndSample(); }
    // Where the clock restarted last (0 unless a pause or a jump moved it).
    uint32_t ClockBase() const { return FClockBase; }
    QLabel* PositionLabel() const { return FPositionLabel; }
    // Where the last picture was drawn in the window.
    QPoint DrawnAt() const { return FDrawnAt; }
    qvf::playback::FrameSeeker* Seeker() const { return FSeeker.get(); }

protected:
    // A movie dropped on the window is played in place of the current one, as if the program had been
    // started with it (movie_drop.cpp).
    void AcceptMovieDrops();
    void PlayDroppedMovie(const std::filesystem::path& file);
    void StopForAnotherMovie();

    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void OpenMovie();
    void StartPlayback();
    void ShowFrame();
    bool FormClose();
    void EnableIntervalTimer();
    void DisableIntervalTimer();
    void EndProgram(int Code);
    // The tick at which the sample clock reaches the sample the sound stream starts from now: one audio
    // block later, when the stream's first decoded block starts to sound.
    uint32_t StartTickFromNow() const;
    // The first section's text, after a frame was shown or a jump showed one.
    void ShowCounters(int64_t SampleClock, uint32_t SampleStamp);
    // The width the first section needs for its shortest text, whatever frame is shown.
    int CountersMinimumWidth() const;
    // The height the status bar takes from the client area: 0 when hidden (by the settings, or in full screen).
    int StatusBarSpace() const;
    // The info window's left edge at the player's, its top at the player's bottom edge.
    void PlaceInfoWindow();
    // Scales the last composed picture into FDrawn, as PictureRect places it.
    void ScalePicture();
    int PictureHeightFor(int ClientWidth) const;
    // Where the picture goes in the window now: as wide as the client area from its top-left corner, or, when
    // the area above the status bar is too short for that (resized after the end), as large as that area
    // allows and centred in it; in full screen as large as the screen allows, centred on black. Always
    // keeping its proportions, never over the status bar.
    QRect PictureRect() const;
    int64_t SampleClockAt(uint32_t Now) const;
    // Samples the sound stream held for since it last started (late refills): the clock stands as long.
    uint64_t HeldSamples() const;
    // The end of the movie on the sample clock: its last frame or the end of its sound, whichever is later.
    uint64_t EndSample();
    // Shows what a play shows after `FramesShownNow` frames, the clock reading `Sample`.
    void ShowSeekResult(uint32_t FramesShownNow, uint64_t Sample);
    void JumpTo(uint64_t Sample);
    // Restarts the sound at `Sample` and the clock from it one audio block later.
    void RestartFrom(uint64_t Sample);
    void UpdatePositionLabel();
    void RedrawPicture();
    // The client size for a zoom factor: the picture and, when shown, the status bar.
    QSize ClientSizeFor(int Factor) const;
    void ApplyLevel();
    void SaveChoices();
    void ShowNote(const QString& Text);
    void UpdateSeekBar();
    // In full screen the status bar and its seek bar come up over the picture while the mouse moves.
    void ShowBarInFullScreen();

    TMainEnvironment FEnvironment;
    platform::TickClock* FClock;
    TPlayerSettings FSettings;
    TInfo* FInfo = nullptr;
    QStatusBar* FStatusBar1 = nullptr;
    QTimer FIntervalTimer;
    bool FIntervalEnabled = false;
    uint32_t FArmedTick = 0;  // the tick the pacing timer was armed for

    std::filesystem::path FFileName;
    qvf::TQvfInfo FMovieInfo;
    bool FPlaying = false;
    bool FClosing = false;
    uint32_t FFramesShown = 0;
    int32_t FNextRecordLength = 0;
    uint32_t FNextSampleStamp = 0;
    uint32_t FStartTick = 0;
    uint32_t FClockBase = 0;   // the sample the clock reads at StartTick
    bool FPaused = false;
    uint64_t FPausedAt = 0;
    bool FTouched = false;     // paused or jumped during this run: the window stays after the last frame
    bool FEnded = false;       // touched, and the pacing found every frame shown
    bool FInfoHiddenForFullScreen = false;
    bool FPictureShown = false;
    QLabel* FPositionLabel = nullptr;
    QLabel* FCountersLabel = nullptr;
    std::string FCountersText;
    QTimer FClickTimer;        // a click pauses once it is clear that no double-click follows
    TSeekBar* FSeekBar = nullptr;
    QWidget* FKeyTable = nullptr;
    QTimer FFullScreenBarTimer;  // hides the status bar again in full screen once the mouse rests

    std::unique_ptr<qvf::VideoFrameReader> FVideoStream;  // the video stream and the previous picture
    std::unique_ptr<TAudioReader> FAudioReader;           // the audio stream and the audio reader's state
    std::unique_ptr<TPCMOut> FPCMOut;                     // after the reader: freed before it
    std::unique_ptr<qvf::playback::FrameSeeker> FSeeker;  // jumps and steps

    qvf::scale::AreaScaler FScaler;
    QImage FDrawn;
    QPoint FDrawnAt;
    std::function<void(const TFrameShown&)> FFrameObserver;
};

}  // namespace qvfshow
