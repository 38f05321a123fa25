// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The settings window of qvfenc_extset: shows the source frame at a chosen time, lets the user draw the
// clipping rectangle on it, zoom it, set brightness, range and output frame rate, previews the output
// picture, saves the extended-settings file and opens the size estimator.
//
// Controls sit at fixed places; the window is as large as the source picture plus the controls above it,
// and when that would not fit the screen the source picture scrolls (mouse positions stay source pixels).
// Once laid out, the window is moved where it lies wholly on the screen's free area.
//
// While an encoding runs (its progress window is not modal), the controls that would change the job are
// disabled, and closing the window asks whether to cancel the encoding.

#include <QCoreApplication>
#include <QMainWindow>
#include <filesystem>
#include <memory>
#include <optional>

#include "apps/qvfenc_extset/encode_win.h"
#include "codecs/video_frame.h"
#include "encode/first_frame_worker.h"
#include "extset/clip_edit.h"
#include "extset/extend_setting.h"
#include "scale/area_scale.h"
#include "source/source_probe.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;

namespace qvfenc_extset {

class PictureBox;
class TSizeChk;

inline constexpr const char* kTitle = "qvfenc_extset.exe for ExtendSetting format0";
// The Part's video types, and those FFmpeg reads that users have most (MP4, MKV, MOV, WebM), in one entry.
inline constexpr const char* kVideoFilter =
    "Video files (.avi/.mpg/.wmv/.flv/.mp4/.mkv/.mov/.webm)|*.avi;*.mpg;*.wmv;*.flv;*.mp4;*.mkv;*.mov;*.webm|"
    "All files|*.*";
inline constexpr const char* kIniFilter = "qvfenc ExtendSetting files (*.ini)|*.ini";
// The height of the preview-time slider (its bottom is where the source picture starts).
constexpr int kTimeBarHeight = 24;

inline constexpr const char* kOutputAspectCaption = QT_TRANSLATE_NOOP("qvfenc_extset", "出力");
inline constexpr const char* kStretchedNote = QT_TRANSLATE_NOOP("qvfenc_extset", "(絵がゆがみます)");
inline constexpr const char* kCancelToCloseText = QT_TRANSLATE_NOOP("qvfenc_extset", "エンコード中です。エンコードをキャンセルして終了しますか？");

// The box for a source that cannot be opened: the file (its whole path), a plain sentence of what is wrong, and
// the probe's error text.
std::string OpenFailureText(const std::filesystem::path& video, const std::string& probeError);

class TMain : public QMainWindow {
    Q_DECLARE_TR_FUNCTIONS(qvfenc_extset)
public:
    // Chooses and probes the source at once (the first argument when it names a file, else the open
    // dialog); the rest of the start-up runs 1 ms after the window is on screen. `availableScreen` (tests)
    // stands for the screen's free area.
    TMain(std::filesystem::path firstArgument, std::unique_ptr<qvf::source::SourceProbe> probe,
          std::optional<QSize> availableScreen = std::nullopt, QWidget* parent = nullptr);
    ~TMain() override;

    // There was no source or the probe refused it: the program ends without showing the window.
    bool EndRequested() const { return endRequested_; }
    bool StartupDone() const { return startupDone_; }

    // Program-wide state.
    std::filesystem::path VideoFileName;
    qvf::source::TSourceVideoInfo SourceInfo;
    qvf::TExtendSetting ExtendSetting;
    qvf::Picture FrameBitmap;
    double RequestedTime = 0, GrabbedTime = 0;

    QWidget* Client;  // the client area
    QGroupBox *GroupBox1, *GroupBox2;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9, *Label10, *Label11, *Label12;
    QLabel *SrcXYLbl, *SrcWHLbl, *DstWHLbl, *BrightLbl, *StartTimeLbl, *EndTimeLbl, *TotalTimeLbl, *SrcFrameRateLbl;
    QLabel *AspectLbl, *CurTimeLbl;
    QComboBox* DstFrameRateLst;
    QPushButton *ClipAllRectBtn, *ClipMagniBtn, *ClipReduceBtn, *Button1, *Button2;
    QSlider *ClipBrightBar, *PrevTimeBar;
    PictureBox *RangeImg, *ClipSrcImg, *ClipDstImg;
    QScrollArea* ClipSrcScroll;  // holds ClipSrcImg
    // The output preview as the console will show the movie: the first frame an encoding that starts at the
    // preview time makes (quantised by the encoder's steps, with the job's brightness, at the display's
    // levels) instead of the smooth picture. The key P (and Alt+P) switches it; it is not saved.
    QCheckBox* ConsoleViewChk;
    QAction *extset1, *encode1, *ExitX1, *N1, *About1;
    TSizeChk* SizeChk;
    // How the encode command reads the source and starts qvfshow (the program sets the real ones).
    EncodeServices Encoding;

    // Handlers, as the controls call them (tests call them too).
    void ClipSrcImgMouseDown(int x, int y, Qt::MouseButton button);
    void ClipSrcImgMouseMove(int x, int y);
    void ClipSrcImgMouseUp();
    void ClipMagniBtnClick();
    void ClipReduceBtnClick();
    void ClipAllRectBtnClick();
    void ClipBrightBarChange();
    void PrevTimeBarChange();
    void Button1Click();
    void Button2Click();
    void DstFrameRateLstChange();
    void extset1Click();
    void encode1Click();
    void N1Click();
    void About1Click();

    std::optional<qvf::ClipRegion> ClipDragMode;  // empty: no drag
    // The output preview shows the console's view of the current job and preview time.
    bool ConsoleViewShown() const;
    // Whether an encoding runs (from the encode command until its closing message).
    bool EncodeRunning() const { return encoding_; }

    // The job differs from the one the window started with or last saved.
    bool JobUnsaved() const { return !(ExtendSetting == savedSetting_); }
    // Another video (dropped on the window, or chosen among the recent ones) replaces the current one once
    // the user agrees to lose an unsaved job (other_video.cpp).
    void OpenVideoInPlace(const std::filesystem::path& file);
    // The list of recently opened videos ("最近使ったファイル"); none is kept while it is empty.
    std::filesystem::path RecentVideosFile;
    QMenu* RecentMenu = nullptr;

private:
    void BuildSettingGroup(const QFont& terminal);
    void BuildClipGroup();
    void BuildRangeControls(const QFont& terminal);
    void BuildPictures();
    void BuildMenus();
    void ConnectControls();
    void FormCreate();
    void StartupTimerTimer();
    void FillFrameRateList();
    void LayoutMainWindow();
    void RefreshAll();
    void GrabPreviewFrame();
    void DrawSourceView();
    void DrawOutputPreview();
    void MakeConsoleViewSwitch();
    // Draws the console's view of the job into the output preview, the last one made while the current one is
    // made on the worker's thread; false when there is none yet or the probe cannot give the picture.
    bool DrawConsoleView();
    void ConsoleViewMade(const qvf::TExtendSetting& job, std::shared_ptr<qvf::Picture> shown);
    void UpdateSettingLabels();
    void NormalizeAndRefresh();
    // Moves the window, when laid out larger than it was, where it lies wholly on the screen's free area.
    void KeepOnScreen();
    // Enables or disables the controls that change the job (during an encoding).
    void SetJobControlsEnabled(bool enabled);
    void closeEvent(QCloseEvent* event) override;
    // Opens `file` in the probe; the error text when it cannot be opened or positioned, else empty. A file
    // without keyframe index is read whole first, in a progress dialog when that lasts; `cancellable` gives
    // the dialog a cancel button, whose use gives the error SourceOpenCancelled() tells.
    std::string OpenSource(const std::filesystem::path& file, bool cancellable = true);
    static bool SourceOpenCancelled(const std::string& error);
    // Drops and the recent videos' menu.
    void ConnectVideoOpeners();
    void FillRecentMenu();
    // A video's job has started: it is the saved state, and the video the latest recent one.
    void StartedJob();

    std::filesystem::path firstArgument_;
    std::unique_ptr<qvf::source::SourceProbe> probe_;
    std::optional<QSize> availableScreen_;
    qvf::scale::AreaScaler scaler_;
    qvf::Picture sourceView_, preview_, rangeStrip_;
    std::unique_ptr<qvf::encode::FirstFrameWorker> consoleMaker_;
    qvf::Picture consoleView_;  // the console's view, dstw x dsth
    // The job (a range of one frame at the preview time) it was made for, and the one last asked for.
    qvf::TExtendSetting consoleJob_, consoleAsked_;
    int32_t lastMouseX_ = 0, lastMouseY_ = 0;
    int32_t pressX_ = 0, pressY_ = 0;  // where a drag that draws a new clip started
    bool encoding_ = false;
    bool closeAfterEncoding_ = false;
    class TEncodeWin* encodeWin_ = nullptr;  // the running encoding's progress window
    bool endRequested_ = false;
    bool startupDone_ = false;
    qvf::TExtendSetting savedSetting_;
};

}  // namespace qvfenc_extset
