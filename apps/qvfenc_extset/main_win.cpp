// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfenc_extset/main_win.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "apps/qvfenc_extset/controls.h"
#include "apps/qvfenc_extset/picture_box.h"
#include "apps/qvfenc_extset/size_chk_win.h"
#include "encode/encode_job.h"
#include "encode/run_grab.h"
#include "extset/aspect_check.h"
#include "extset/output_picture.h"
#include "extset/preview_drawing.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "platform/shell/app_shell.h"
#include "platform/files/system_save_steps.h"
#include "platform/shell/user_prompts.h"
#include "source/probe_error_text.h"
#include "extset/frame_rate_choices.h"
#include "container/path_text.h"

namespace qvfenc_extset {

namespace {

// Space the window's title bar and borders take beside the client area and the menu.
constexpr int kFrameAllowance = 40;
// The colour of the frame that DrawSourceView draws one pixel outside the clip, at full weight
// 256.
constexpr uint32_t kWhite = 0xFFFFFF;
// The colour of the aspect read-out when the output does not keep the clip's proportions.
const QColor kWarningColour(0xC0, 0x00, 0x00);
// The frame-rate list's right edge, where the design ends it; it grows to the left as its values need.
constexpr int kRateListRight = 136 + 81;
// The frame-rate list's design row; FillFrameRateList keeps this top and height and changes only
// its left edge and width.
constexpr int kRateListTop = 165, kRateListHeight = 21;
// Blended over the inside of the clip at weight 64 in DrawSourceView, so the source stays visible
// under it.
constexpr uint32_t kClipTint = 0x404080;  // red 64, green 64, blue 128

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A horizontal slider without ticks, carrying the object name it is built with.
QSlider* MakeSlider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setTickPosition(QSlider::NoTicks);
    return slider;
}

// The settings group's read-out of a pair of numbers: Pair(16, 8) gives "=(16,8)".
std::string Pair(int32_t a, int32_t b) { return "=(" + std::to_string(a) + "," + std::to_string(b) + ")"; }

// The clock text of `t` set inside the translated caption of the current position.
std::string CurrentTimeText(double t) {
    const QString clock = QString::fromStdString(qvf::FormatClockTime(t));
    return qvfenc_extset::TMain::tr("現在位置 %1").arg(clock).toStdString();
}

// The cursor that tells what a press at that region would do; the return after the switch covers
// any value the switch does not list.
Qt::CursorShape CursorOf(qvf::ClipRegion region) {
    switch (region) {
        case qvf::ClipRegion::Outside: return Qt::DragMoveCursor;
        case qvf::ClipRegion::Inside: return Qt::SizeAllCursor;
        case qvf::ClipRegion::LeftEdge:
        case qvf::ClipRegion::RightEdge: return Qt::SizeHorCursor;
        case qvf::ClipRegion::BottomEdge: return Qt::SizeVerCursor;
        case qvf::ClipRegion::BottomRightCorner: return Qt::SizeFDiagCursor;
    }
    return Qt::ArrowCursor;
}

// The width at which every item of a drop-down list shows whole: the widest text, the list's own frame and
// arrow, and the pixel the style keeps on each side of the text.
int RateListWidthFor(const QComboBox* list) {
    // The option is taken from the list itself so the style measures the same frame and arrow that
    // the list draws.
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = list->hasFrame();
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    int text = 0;
    for (int i = 0; i < list->count(); ++i)
        text = std::max(text, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    // Everything outside the edit field is the frame and arrow: a widest text of 60, a list 81
    // wide and a field 61 wide give 60 + 20 + 2 = 82.
    return text + (list->width() - field.width()) + 2;
}

// A plain sentence for the probe's error, by the step that failed.
QString OpenFailureSentence(const std::string& probeError) {
    namespace video = qvf::source;
    // True only when the error begins with the prefix: rfind from position 0 can match nowhere
    // else.
    const auto is = [&](const char* prefix) { return probeError.rfind(prefix, 0) == 0; };
    // The first matching prefix picks the sentence; an error with none of these prefixes gets the
    // general sentence below.
    if (is(video::kErrorOpenFile)) return qvfenc_extset::TMain::tr("FFmpeg で読めるビデオファイルではありません。");
    if (is(video::kErrorSelectVideoStream)) return qvfenc_extset::TMain::tr("このファイルには映像がありません。");
    if (is(video::kErrorReadVideoInfo)) return qvfenc_extset::TMain::tr("映像の大きさかフレームレートが読めません。");
    return qvfenc_extset::TMain::tr("このビデオファイルを開けませんでした。");
}

}  // namespace

// Three parts joined by CRLF: the video's path, the plain sentence, then after a blank line the
// probe's own text.
std::string OpenFailureText(const std::filesystem::path& video, const std::string& probeError) {
    std::error_code ec;
    // When the path cannot be made absolute, the path as given is shown instead.
    const std::filesystem::path full = std::filesystem::absolute(video, ec);
    return qvf::PathText(ec ? video : full) + "\r\n" + OpenFailureSentence(probeError).toStdString() + "\r\n\r\n" + probeError;
}

// With CustomizeWindowHint only the title, system menu, minimize and close buttons listed here are
// shown, so the window offers no maximize button.
TMain::TMain(std::filesystem::path firstArgument, std::unique_ptr<qvf::source::SourceProbe> probe,
             std::optional<QSize> availableScreen, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      firstArgument_(std::move(firstArgument)),
      probe_(std::move(probe)),
      availableScreen_(availableScreen) {
    setObjectName("Main");
    setFont(platform::JapaneseUiFont(12));

    Client = new QWidget(this);
    Client->setObjectName("Client");
    setCentralWidget(Client);
    // The design's client size; LayoutMainWindow replaces it once the source's size is known.
    Client->setFixedSize(459, 386);

    const QFont terminal = platform::JapaneseFixedFont(13);
    BuildSettingGroup(terminal);
    BuildClipGroup();
    BuildRangeControls(terminal);
    BuildPictures();
    BuildMenus();
    SizeChk = new TSizeChk(*probe_, ExtendSetting, SourceInfo, this);
    SizeChk->UseSound(VideoFileName, Encoding.NewSound);
    SizeChk->UseHelperProbe(Encoding.NewProbe);

    ConnectControls();
    MakeConsoleViewSwitch();
    // FormCreate may set endRequested_, and main then returns before the window is shown.
    FormCreate();
}

TMain::~TMain() = default;

// The group that shows the encode settings, the output frame rate's list included.
void TMain::BuildSettingGroup(const QFont& terminal) {
    // Each row pairs a caption at x 8 with a value label in the fixed font at x 128 (136 for the
    // frame rates), filled by UpdateSettingLabels.
    GroupBox1 = new QGroupBox(tr("エンコード設定"), Client);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, 225, 193);
    Label5 = MakeLabel(GroupBox1, "Label5", tr("変換元ビデオ位置"), 8, 24);
    SrcXYLbl = MakeLabel(GroupBox1, "SrcXYLbl", "", 128, 24, &terminal);
    Label3 = MakeLabel(GroupBox1, "Label3", tr("変換元ビデオサイズ"), 8, 40);
    SrcWHLbl = MakeLabel(GroupBox1, "SrcWHLbl", "", 128, 40, &terminal);
    Label6 = MakeLabel(GroupBox1, "Label6", tr("出力先ビデオサイズ"), 8, 56);
    DstWHLbl = MakeLabel(GroupBox1, "DstWHLbl", "", 128, 56, &terminal);
    Label2 = MakeLabel(GroupBox1, "Label2", tr("明るさ"), 8, 72);
    BrightLbl = MakeLabel(GroupBox1, "BrightLbl", "", 128, 72, &terminal);
    Label1 = MakeLabel(GroupBox1, "Label1", tr("開始時間"), 8, 96);
    StartTimeLbl = MakeLabel(GroupBox1, "StartTimeLbl", "", 128, 96, &terminal);
    Label7 = MakeLabel(GroupBox1, "Label7", tr("終了時間"), 8, 112);
    EndTimeLbl = MakeLabel(GroupBox1, "EndTimeLbl", "", 128, 112, &terminal);
    Label8 = MakeLabel(GroupBox1, "Label8", tr("総時間"), 8, 128);
    TotalTimeLbl = MakeLabel(GroupBox1, "TotalTimeLbl", "", 128, 128, &terminal);
    Label9 = MakeLabel(GroupBox1, "Label9", tr("変換元フレームレート"), 8, 152);
    SrcFrameRateLbl = MakeLabel(GroupBox1, "SrcFrameRateLbl", "", 136, 152, &terminal);
    Label10 = MakeLabel(GroupBox1, "Label10", tr("出力先フレームレート"), 8, 168);
    // Not editable: only the choices FillFrameRateList puts in can be picked.
    DstFrameRateLst = new QComboBox(GroupBox1);
    DstFrameRateLst->setObjectName("DstFrameRateLst");
    DstFrameRateLst->setEditable(false);
    DstFrameRateLst->setGeometry(136, kRateListTop, 81, kRateListHeight);
}

// The clip's group: whole picture, zoom in and out, the aspect and the brightness.
void TMain::BuildClipGroup() {
    GroupBox2 = new QGroupBox(tr("ビデオクリッピング"), Client);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(240, 8, 177, 121);
    ClipAllRectBtn = MakeButton(GroupBox2, "ClipAllRectBtn", tr("全体"), {8, 24, 49, 25});
    ClipMagniBtn = MakeButton(GroupBox2, "ClipMagniBtn", tr("拡大"), {64, 24, 49, 25});
    ClipReduceBtn = MakeButton(GroupBox2, "ClipReduceBtn", tr("縮小"), {120, 24, 49, 25});
    AspectLbl = MakeLabel(GroupBox2, "AspectLbl", "", 8, 64);
    Label11 = MakeLabel(GroupBox2, "Label11", tr("明るさ"), 8, 94);
    ClipBrightBar = MakeSlider(GroupBox2, "ClipBrightBar");
    // The slider stays at its design place beside a label of the design's length; a longer label (a
    // translation) moves the slider's left end, not its right.
    const int brightBarLeft = Label11->width() <= 40 ? 40 : Label11->geometry().right() + 5;
    // The right end stays at 174 inside the 177-wide group: a label up to 40 wide gives left 40
    // and width 134, a label ending at 59 gives left 64 and width 110.
    ClipBrightBar->setGeometry(brightBarLeft, 88, 174 - brightBarLeft, 25);
}

// Setting the range's start and end at the current position, and the position itself.
void TMain::BuildRangeControls(const QFont& terminal) {
    // Reads as one row: caption, the start and end buttons, then the closing caption.
    Label4 = MakeLabel(Client, "Label4", tr("現在位置を"), 240, 152);
    Button1 = MakeButton(Client, "Button1", tr("開始"), {304, 146, 33, 25});
    Button2 = MakeButton(Client, "Button2", tr("終了"), {344, 146, 33, 25});
    Label12 = MakeLabel(Client, "Label12", tr("に設定"), 384, 154);
    CurTimeLbl = MakeLabel(Client, "CurTimeLbl", "", 240, 178, &terminal);
}

// The range's strip and its slider, the output preview and the scrolled source picture.
void TMain::BuildPictures() {
    RangeImg = new PictureBox(Client, "RangeImg");
    PrevTimeBar = MakeSlider(Client, "PrevTimeBar");
    // The slider's value is a frame index (PrevTimeBarChange divides it by the frame rate), so a
    // page step moves one frame.
    PrevTimeBar->setPageStep(1);
    ClipDstImg = new PictureBox(Client, "ClipDstImg");
    ClipSrcScroll = new QScrollArea(Client);
    ClipSrcScroll->setObjectName("ClipSrcScroll");
    ClipSrcScroll->setFrameShape(QFrame::NoFrame);
    // The picture keeps the video's own size and the scroll area scrolls over it instead of
    // stretching it.
    ClipSrcScroll->setWidgetResizable(false);
    ClipSrcImg = new PictureBox(nullptr, "ClipSrcImg");
    // Tracking lets moves without a pressed button reach OnMouseMove, which sets the cursor for
    // the region under the pointer.
    ClipSrcImg->setMouseTracking(true);
    ClipSrcScroll->setWidget(ClipSrcImg);
}

void TMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("ファイル (&F)"));
    extset1 = file->addAction(tr("拡張設定ファイルを保存 (&S)"));
    encode1 = file->addAction(tr("QVFファイルにエンコード (&E)"));
    file->addSeparator();
    ExitX1 = file->addAction(tr("Exit (&X)"));
    // Put straight on the menu bar as a command, not as a menu.
    N1 = menuBar()->addAction(tr("ファイルサイズ試算 (&O)"));
    About1 = menuBar()->addAction(tr("バージョン情報 (&A)"));
}

// Every control's and menu command's handler, each run guarded so that a failure is told, not fatal.
void TMain::ConnectControls() {
    // Turns a handler into a slot that runs it through RunGuarded, so what it throws is shown
    // instead of ending the program.
    const auto guarded = [this](void (TMain::*handler)()) {
        return [this, handler] { platform::RunGuarded(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(ClipAllRectBtn, &QPushButton::clicked, this, guarded(&TMain::ClipAllRectBtnClick));
    connect(ClipMagniBtn, &QPushButton::clicked, this, guarded(&TMain::ClipMagniBtnClick));
    connect(ClipReduceBtn, &QPushButton::clicked, this, guarded(&TMain::ClipReduceBtnClick));
    connect(Button1, &QPushButton::clicked, this, guarded(&TMain::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(&TMain::Button2Click));
    connect(ClipBrightBar, &QSlider::valueChanged, this, guarded(&TMain::ClipBrightBarChange));
    connect(PrevTimeBar, &QSlider::valueChanged, this, guarded(&TMain::PrevTimeBarChange));
    connect(DstFrameRateLst, &QComboBox::currentIndexChanged, this, guarded(&TMain::DstFrameRateLstChange));
    connect(extset1, &QAction::triggered, this, guarded(&TMain::extset1Click));
    connect(encode1, &QAction::triggered, this, guarded(&TMain::encode1Click));
    // Closing goes through closeEvent, which decides whether a running encoding allows it.
    connect(ExitX1, &QAction::triggered, this, [this] { close(); });
    connect(N1, &QAction::triggered, this, guarded(&TMain::N1Click));
    connect(About1, &QAction::triggered, this, guarded(&TMain::About1Click));
    ClipSrcImg->OnMouseDown = [this](QMouseEvent* e) {
        // The pointer's position as whole pixels of ClipSrcImg, which has the video's size, so
        // these are source coordinates.
        const QPoint p = e->position().toPoint();
        platform::RunGuarded(this, [&] { ClipSrcImgMouseDown(p.x(), p.y(), e->button()); });
    };
    ClipSrcImg->OnMouseMove = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        platform::RunGuarded(this, [&] { ClipSrcImgMouseMove(p.x(), p.y()); });
    };
    ClipSrcImg->OnMouseUp = [this](QMouseEvent*) { platform::RunGuarded(this, [&] { ClipSrcImgMouseUp(); }); };
}

void TMain::FormCreate() {
    platform::SetApplicationTitle(this, kTitle);
    // The first argument is used only when it names an existing file; otherwise the open dialog
    // asks for a video.
    VideoFileName = platform::FileExists(firstArgument_) ? firstArgument_ : std::filesystem::path();
    if (VideoFileName.empty()) {
        if (auto chosen = platform::Prompts().ChooseOpenFile(this, {{}, kVideoFilter, {}, {}, {}})) VideoFileName = *chosen;
    }
    // Covers a cancelled dialog and a chosen file that no longer exists: the program ends without
    // showing the window.
    if (!platform::FileExists(VideoFileName)) {
        endRequested_ = true;
        return;
    }
    // OpenSource returns the probe's error text, empty when the source opened.
    if (const std::string error = OpenSource(VideoFileName); !error.empty()) {
        // Cancelled, the program ends as when no video is chosen.
        if (!SourceOpenCancelled(error))
            platform::Prompts().ShowMessage(this, {OpenFailureText(VideoFileName, error), kTitle});
        endRequested_ = true;
        return;
    }
    // The rest of the setup runs once startup is scheduled; the Done guard sets startupDone_ as
    // StartupTimerTimer leaves, by a return or by an exception.
    platform::ScheduleStartup(this, [this] {
        struct Done {
            bool& flag;
            ~Done() { flag = true; }
        } done{startupDone_};
        StartupTimerTimer();
    });
    ConnectVideoOpeners();
}

void TMain::StartupTimerTimer() {
    // Everything below depends on the probe's info, so it is read first.
    SourceInfo = probe_->Info();
    qvf::ResetExtendSetting(ExtendSetting, SourceInfo, true, true);
    // Both times equal makes GrabPreviewFrame skip until LayoutMainWindow asks for another time.
    RequestedTime = GrabbedTime = 0;
    // The bitmap takes the source's size before any frame is read into it.
    qvf::SetBitmapFormat(FrameBitmap, SourceInfo.VideoWidth, SourceInfo.VideoHeight);
    FillFrameRateList();
    // The list was disabled while it was filled, so its change handler ignored that; this call
    // applies the final choice to the setting.
    DstFrameRateLstChange();
    LayoutMainWindow();
    StartedJob();
}

void TMain::FillFrameRateList() {
    DstFrameRateLst->setEnabled(false);
    // Disabled while filling, so the index changes of clear and addItem leave ExtendSetting.FPS
    // alone.
    DstFrameRateLst->clear();
    for (const std::string& choice : qvf::FrameRateChoices(SourceInfo.VideoFrameRate)) DstFrameRateLst->addItem(Q(choice));
    // The last choice is the one picked at start.
    DstFrameRateLst->setCurrentIndex(DstFrameRateLst->count() - 1);
    // Wide enough for every value whole: it grows to the left of its design place, up to its caption.
    const int width = std::max(81, RateListWidthFor(DstFrameRateLst));
    // The list may not run over its caption: with 95 needed, left is 217 - 95 = 122; if the
    // caption ends at 130, left becomes 135 and the list keeps 95, reaching past 217.
    const int left = std::max(kRateListRight - width, Label10->geometry().right() + 1 + 4);
    DstFrameRateLst->setGeometry(left, kRateListTop, std::max(width, kRateListRight - left), kRateListHeight);
    DstFrameRateLst->setEnabled(true);
}

void TMain::DstFrameRateLstChange() {
    // Set only while the list is enabled, so filling it changes nothing.
    if (!DstFrameRateLst->isEnabled()) return;
    ExtendSetting.FPS = qvf::FrameRateOfChoice(DstFrameRateLst->currentText().toStdString(), SourceInfo.VideoFrameRate);
}

void TMain::LayoutMainWindow() {
    // 8 pixels below the settings group.
    const int y0 = GroupBox1->geometry().bottom() + 1 + 8;
    // A whole number of frames: 10.5 s at 30 fps gives 315, and the clamp keeps it within an int
    // for the slider's range.
    const double frames = std::trunc(SourceInfo.StreamLength * SourceInfo.VideoFrameRate);
    // Disabled while the range and value change, so PrevTimeBarChange does not run before the
    // layout is done; it is called at the end instead.
    PrevTimeBar->setEnabled(false);
    PrevTimeBar->setRange(0, int(std::clamp(frames, 0.0, 2147483647.0)));
    // The preview opens at the middle: with 315 frames, frame 157, which is 5.233 s at 30 fps.
    PrevTimeBar->setValue(PrevTimeBar->maximum() / 2);
    PrevTimeBar->setEnabled(true);
    RequestedTime = PrevTimeBar->value() / SourceInfo.VideoFrameRate;

    ClipBrightBar->setEnabled(false);
    // The brightness in percent, as BrightLbl shows it.
    ClipBrightBar->setRange(50, 200);
    ClipBrightBar->setValue(ExtendSetting.Bright);
    ClipBrightBar->setEnabled(true);

    // The output preview, 256 by 192, sits 8 pixels right of the clip group.
    ClipDstImg->setGeometry(GroupBox2->geometry().right() + 1 + 8, 8, 256, 192);
    ClipDstImg->PrepareImageBitmap();
    RangeImg->setGeometry(8, y0, RangeImg->width(), 8);
    PrevTimeBar->setGeometry(0, RangeImg->geometry().bottom() + 1, PrevTimeBar->width(), kTimeBarHeight);
    const int y1 = PrevTimeBar->geometry().bottom() + 1;

    const int videoW = SourceInfo.VideoWidth, videoH = SourceInfo.VideoHeight;
    // Wide enough for the preview and for the whole video with 8 pixels on each side; tall enough
    // for the video under the time bar.
    int clientW = std::max(ClipDstImg->geometry().right() + 1 + 8, videoW + 16);
    int clientH = y1 + videoH + 8;
    // A source larger than the screen scrolls inside the space that is left.
    QSize available = availableScreen_ ? *availableScreen_ : (screen() ? screen()->availableGeometry().size() : QSize(1 << 14, 1 << 14));
    // The title bar, borders and menu take this much beside the client area.
    available -= QSize(kFrameAllowance / 2, kFrameAllowance + menuBar()->sizeHint().height());
    int viewW = videoW, viewH = videoH;
    // Shrinks to the space left but keeps the preview's width and 64 rows of the source: a
    // 1920x1080 video with y1 at 240 and 1900x1000 available gives a 1900x1000 client and a
    // 1884x752 view.
    if (clientW > available.width() || clientH > available.height()) {
        clientW = std::max(ClipDstImg->geometry().right() + 1 + 8, std::min(clientW, available.width()));
        clientH = std::max(y1 + 64 + 8, std::min(clientH, available.height()));
        viewW = std::min(videoW, clientW - 16);
        viewH = std::min(videoH, clientH - y1 - 8);
    }
    Client->setFixedSize(clientW, clientH);
    // The range strip spans the client with 8 pixels at each end; its picture is made to the same
    // size.
    RangeImg->resize(clientW - 16, 8);
    RangeImg->PrepareImageBitmap();
    qvf::SetBitmapFormat(rangeStrip_, RangeImg->width(), RangeImg->height());
    PrevTimeBar->resize(clientW, kTimeBarHeight);

    ClipSrcScroll->setGeometry(8, y1, viewW, viewH);
    // Scroll bars appear only when the view is smaller than the video.
    const bool scrolls = viewW < videoW || viewH < videoH;
    ClipSrcScroll->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    ClipSrcScroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The picture keeps the video's size whatever the view's size.
    ClipSrcImg->resize(videoW, videoH);
    ClipSrcImg->PrepareImageBitmap();
    // The window's size follows the fixed client and the menu bar, and cannot be changed by the
    // user.
    setFixedSize(sizeHint());
    KeepOnScreen();
    // Draws the preview, the clip and every read-out for the first time.
    PrevTimeBarChange();
}

// Left and top edges stay on the screen when the window is larger than it (the source then scrolls).
void TMain::KeepOnScreen() { platform::KeepOnScreen(this); }

void TMain::PrevTimeBarChange() {
    if (!PrevTimeBar->isEnabled()) return;
    // The slider's frame index in seconds: frame 60 at 30 fps is 2.0 s.
    RequestedTime = PrevTimeBar->value() / SourceInfo.VideoFrameRate;
    SetText(CurTimeLbl, CurrentTimeText(RequestedTime));
    // Painted at once, before RefreshAll reads the frame, which can take a while.
    CurTimeLbl->repaint();
    RefreshAll();
}

void TMain::Button1Click() {
    // The range never turns over: a start after the end moves the end to it.
    ExtendSetting.StartTimeSec = PrevTimeBar->value() / SourceInfo.VideoFrameRate;
    if (ExtendSetting.EndTimeSec < ExtendSetting.StartTimeSec) ExtendSetting.EndTimeSec = ExtendSetting.StartTimeSec;
    RefreshAll();
}

void TMain::Button2Click() {
    ExtendSetting.EndTimeSec = PrevTimeBar->value() / SourceInfo.VideoFrameRate;
    // As for the start: an end before the start moves the start to it.
    if (ExtendSetting.EndTimeSec < ExtendSetting.StartTimeSec) ExtendSetting.StartTimeSec = ExtendSetting.EndTimeSec;
    RefreshAll();
}

void TMain::ClipBrightBarChange() {
    // Ignored while the slider is disabled, during LayoutMainWindow.
    if (!ClipBrightBar->isEnabled()) return;
    ExtendSetting.Bright = ClipBrightBar->value();
    RefreshAll();
}

void TMain::NormalizeAndRefresh() {
    // Fits the changed clip back to the source's size before anything is drawn from it.
    qvf::NormalizeClip(ExtendSetting, SourceInfo.VideoWidth, SourceInfo.VideoHeight);
    RefreshAll();
}

void TMain::ClipMagniBtnClick() {
    qvf::MagnifyClip(ExtendSetting);
    NormalizeAndRefresh();
}

void TMain::ClipReduceBtnClick() {
    qvf::ReduceClip(ExtendSetting);
    NormalizeAndRefresh();
}

void TMain::ClipAllRectBtnClick() {
    // Resetting the clip keeps the brightness the user set.
    const int32_t bright = ExtendSetting.Bright;
    qvf::ResetExtendSetting(ExtendSetting, SourceInfo, true, false);
    ExtendSetting.Bright = bright;
    NormalizeAndRefresh();
}

void TMain::ClipSrcImgMouseDown(int x, int y, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    // The press point anchors a new clip; the last point is what each later move is measured from.
    lastMouseX_ = pressX_ = x;
    lastMouseY_ = pressY_ = y;
    // Outside the clip, or anywhere in a clip that covers the whole frame, a drag draws a new clip.
    ClipDragMode = qvf::DragRegion(ExtendSetting, x, y, SourceInfo.VideoWidth, SourceInfo.VideoHeight);
    // Applies the press at once, as a first move.
    ClipSrcImgMouseMove(x, y);
}

void TMain::ClipSrcImgMouseMove(int x, int y) {
    // No drag runs: only the cursor follows what the pointer is over.
    if (!ClipDragMode) {
        ClipSrcImg->setCursor(
            CursorOf(qvf::DragRegion(ExtendSetting, x, y, SourceInfo.VideoWidth, SourceInfo.VideoHeight)));
        return;
    }
    if (*ClipDragMode == qvf::ClipRegion::Outside) {
        // The rectangle between the press and the pointer, in whatever direction the drag goes.
        qvf::DrawClip(ExtendSetting, pressX_, pressY_, x, y, SourceInfo.VideoWidth, SourceInfo.VideoHeight);
        RefreshAll();
        return;
    }
    // Moves the edge, corner or whole clip by the pointer's step since the last move;
    // NormalizeAndRefresh then fits it to the source.
    qvf::DragClip(ExtendSetting, *ClipDragMode, x, y, lastMouseX_, lastMouseY_);
    lastMouseX_ = x;
    lastMouseY_ = y;
    NormalizeAndRefresh();
}

void TMain::ClipSrcImgMouseUp() {
    // Ends the drag, so later moves only set the cursor again.
    ClipDragMode.reset();
    ClipSrcImg->setCursor(Qt::ArrowCursor);
}

void TMain::RefreshAll() {
    // First, so the drawing below uses the frame at the requested time.
    GrabPreviewFrame();
    DrawSourceView();
    DrawOutputPreview();
    UpdateSettingLabels();
}

void TMain::GrabPreviewFrame() {
    // Clip and brightness changes draw again without reading the source.
    if (RequestedTime == GrabbedTime) return;
    // Set before the read, so a failed read is reported once and is not tried again until the time
    // changes.
    GrabbedTime = RequestedTime;
    if (!probe_->GetSourceFrame(FrameBitmap, RequestedTime)) {
        platform::Prompts().ShowMessage(this, {probe_->GetProbeErrorText(), kTitle});
    }
}

void TMain::DrawSourceView() {
    // The overlays are drawn on sourceView_; the output preview reads FrameBitmap as grabbed.
    sourceView_ = FrameBitmap;
    const qvf::TExtendSetting& s = ExtendSetting;
    qvf::DrawFrameRect(sourceView_, s.srcx - 1, s.srcy - 1, s.srcw + 2, s.srch + 2, kWhite, 256);
    qvf::BlendFillRect(sourceView_, s.srcx, s.srcy, s.srcw, s.srch, kClipTint, 64);
    ClipSrcImg->ShowPicture(sourceView_);
}

void TMain::DrawOutputPreview() {
    const qvf::TExtendSetting& s = ExtendSetting;
    // With an empty clip nothing is drawn, and the preview keeps its last picture.
    if (s.srcw == 0 || s.srch == 0) return;
    // The console view shows only when checked and when it has a picture; otherwise the plain
    // preview below is drawn.
    if (ConsoleViewChk->isChecked() && DrawConsoleView()) return;
    ClipDstImg->PrepareImageBitmap();
    qvf::SetBitmapFormat(preview_, 256, 192);
    // The output is centred vertically: a dsth of 144 starts at row (192 - 144) / 2 = 24.
    qvf::StretchClip(FrameBitmap, s, preview_, (192 - s.dsth) / 2, scaler_);
    // The brightness goes on the scaled picture, as the output shows it.
    qvf::ApplyBrightness(preview_, s.Bright);
    ClipDstImg->ShowPicture(preview_);
}

// Between the clip tools and the row of the range buttons, under the tools.
void TMain::MakeConsoleViewSwitch() {
    ConsoleViewChk = new QCheckBox(tr("実機の見え方 (&P)"), Client);
    ConsoleViewChk->setObjectName("ConsoleViewChk");
    ConsoleViewChk->setToolTip(tr("出力プレビューを、エンコードしたムービーが実機に映るとおりに表示します（P キー）"));
    ConsoleViewChk->adjustSize();
    // Under the clip group, which ends at 129, and above the range buttons' row.
    ConsoleViewChk->setGeometry(240, 129, ConsoleViewChk->width(), 17);
    // A click leaves the focus where it was (the time slider's arrow keys go on working).
    ConsoleViewChk->setFocusPolicy(Qt::TabFocus);
    // P toggles the box from anywhere in the window, and the toggle redraws the preview.
    auto* key = new QShortcut(QKeySequence(Qt::Key_P), this);
    connect(key, &QShortcut::activated, ConsoleViewChk, &QCheckBox::toggle);
    connect(ConsoleViewChk, &QCheckBox::toggled, this, [this] { platform::RunGuarded(this, [this] { DrawOutputPreview(); }); });
}

namespace {

// The job whose movie starts with the frame the preview shows: a range of one frame at the preview time.
qvf::encode::EncodeJob OneFrameJob(const std::filesystem::path& video, qvf::TExtendSetting setting, double time) {
    qvf::encode::EncodeJob job;
    job.Source = video;
    setting.StartTimeSec = time;
    // One output frame long: at 15 fps and time 2 s the range ends at 2.0667 s.
    setting.EndTimeSec = time + 1 / setting.FPS;
    job.Setting = setting;
    return job;
}

}  // namespace

bool TMain::ConsoleViewShown() const {
    // True only when the finished console picture belongs to the current clip, settings and time.
    return ConsoleViewChk->isChecked() && consoleJob_ == OneFrameJob(VideoFileName, ExtendSetting, RequestedTime).Setting;
}

bool TMain::DrawConsoleView() {
    const qvf::encode::EncodeJob job = OneFrameJob(VideoFileName, ExtendSetting, RequestedTime);
    // A request is made only for a job that is neither shown nor already asked for, so redrawing
    // while a picture is made asks once.
    if (!(job.Setting == consoleJob_) && !(job.Setting == consoleAsked_)) {
        // The probe is read here, on the window's thread; the steps run on the worker's.
        qvf::encode::FirstFrameSource source;
        // When the first frame cannot be read, the plain preview is drawn instead.
        if (!qvf::encode::GrabFirstFrameSource(*probe_, job, source)) return false;
        if (!consoleMaker_) {
            // Made on first use; its callback runs on the worker's thread, so the picture is
            // passed in a shared pointer to a queued call that runs ConsoleViewMade on the
            // window's thread.
            consoleMaker_ = std::make_unique<qvf::encode::FirstFrameWorker>([this](const qvf::encode::EncodeJob& made, qvf::Picture shown) {
                QMetaObject::invokeMethod(this, [this, setting = made.Setting, picture = std::make_shared<qvf::Picture>(std::move(shown))] {
                    ConsoleViewMade(setting, picture);
                }, Qt::QueuedConnection);
            });
        }
        // Recorded before the request, so the next redraw does not ask again.
        consoleAsked_ = job.Setting;
        consoleMaker_->Request(std::move(source), job);
    }
    // Until a first picture arrives, the plain preview is shown.
    if (consoleView_.Pixels.empty()) return false;
    ClipDstImg->PrepareImageBitmap();
    qvf::SetBitmapFormat(preview_, 256, 192);
    // At most 192 rows and 256 pixels of 3 bytes each are copied, centred vertically: a picture
    // 144 high starts at row 24. A picture of an earlier job stays until the new one arrives.
    const uint32_t rows = std::min<uint32_t>(consoleView_.Height, 192), bytes = 3 * std::min<uint32_t>(consoleView_.Width, 256);
    for (uint32_t y = 0; y < rows; ++y) std::copy_n(consoleView_.Row(y), bytes, preview_.Row((192 - rows) / 2 + y));
    ClipDstImg->ShowPicture(preview_);
    return true;
}

void TMain::ConsoleViewMade(const qvf::TExtendSetting& job, std::shared_ptr<qvf::Picture> shown) {
    // The finished picture and the job it belongs to are kept together, so ConsoleViewShown can
    // compare them.
    consoleView_ = std::move(*shown);
    consoleJob_ = job;
    // Shown only when the console view is still wanted.
    if (ConsoleViewChk->isChecked()) DrawOutputPreview();
}

void TMain::UpdateSettingLabels() {
    const qvf::TExtendSetting& s = ExtendSetting;
    SetText(SrcXYLbl, Pair(s.srcx, s.srcy));
    SetText(SrcWHLbl, Pair(s.srcw, s.srch));
    SetText(DstWHLbl, Pair(s.dstw, s.dsth));
    SetText(BrightLbl, "=" + std::to_string(s.Bright) + "%");
    SetText(StartTimeLbl, qvf::FormatClockTime(s.StartTimeSec));
    SetText(EndTimeLbl, qvf::FormatClockTime(s.EndTimeSec));
    SetText(TotalTimeLbl, qvf::FormatClockTime(s.EndTimeSec - s.StartTimeSec));
    // The source's frame rate with six decimals.
    SetText(SrcFrameRateLbl, qvf::FormatFixed(SourceInfo.VideoFrameRate, 6) + "fps");
    // When the output does not keep the clip's proportions, the output's ratio stands below the clip's, and
    // both in a colour that stands out; the read-out then rises so that it ends above the slider.
    const qvf::AspectComparison aspect = qvf::CompareAspect(s);
    std::string aspectText = tr("アスペクト比 (W/H) %1").arg(QString::fromStdString(qvf::FormatFixed(aspect.Clip, 5))).toStdString();
    if (aspect.Differs) {
        aspectText += "\n" + tr(kOutputAspectCaption).toStdString() + " " + qvf::FormatFixed(aspect.Output, 5) + " " +
                      tr(kStretchedNote).toStdString();
    }
    SetText(AspectLbl, aspectText);
    QPalette palette = GroupBox2->palette();
    if (aspect.Differs) palette.setColor(QPalette::WindowText, kWarningColour);
    AspectLbl->setPalette(palette);
    // At row 64, or higher when two lines would reach the slider, so the text ends 4 pixels above
    // it.
    AspectLbl->move(8, std::min(64, ClipBrightBar->y() - 4 - AspectLbl->height()));
    GroupBox1->update();
    // The strip marks the range's start and end along the whole length of the source.
    qvf::DrawRangeStrip(rangeStrip_, s.StartTimeSec, s.EndTimeSec, SourceInfo.StreamLength);
    RangeImg->ShowPicture(rangeStrip_);
}

void TMain::extset1Click() {
    // The encoder's own check, as the encode command and `qvf extset` make it: a file saved here always
    // encodes.
    if (const std::string wrong = qvf::encode::SettingRefusal(VideoFileName, ExtendSetting, SourceInfo);
        !wrong.empty()) {
        platform::Prompts().ShowMessage(this, {tr("保存できません。").toStdString() + "\r\n" + wrong, tr("エラー").toStdString(), platform::MessageButtons::Ok,
                                               platform::MessageIcon::Error});
        return;
    }
    // Proposed beside the video, named after it.
    platform::FileDialogRequest dialog{{}, kIniFilter, "ini", VideoFileName.parent_path(),
                                       qvf::PathText(qvf::ProposedSettingsFile(VideoFileName).filename())};
    // Choosing an existing file updates its keys instead of asking to replace it.
    dialog.ConfirmOverwrite = false;  // the keys are updated in place
    const auto chosen = platform::Prompts().ChooseSaveFile(this, dialog);
    if (!chosen) return;
    // A settings file chosen outside the video's folder is refused.
    if (!qvf::InVideoFolder(*chosen, VideoFileName)) {
        platform::Prompts().ShowMessage(this, {tr(qvf::kOtherFolderText).toStdString(), tr("エラー").toStdString(), platform::MessageButtons::Abort,
                                               platform::MessageIcon::Error});
        return;
    }
    try {
        // The file records the video by its file name only.
        qvf::WriteExtendSettingFile(*chosen, qvf::PathText(VideoFileName.filename()), ExtendSetting,
                                    qvf::files::RealSaveSteps());
    } catch (const qvf::SettingsFileError&) {
        // The error box shows it in the window's language, naming the file as the core does.
        std::error_code ec;
        std::filesystem::path full = std::filesystem::absolute(*chosen, ec);
        if (ec) full = *chosen;
        // Thrown again as plain text, so the guarded handler shows it.
        throw std::runtime_error(tr("%1 に書き込めません").arg(QString::fromStdString(qvf::PathText(full))).toStdString());
    }
    // Records which setting was saved last.
    savedSetting_ = ExtendSetting;
    platform::Prompts().ShowMessage(this, {qvf::SavedMessageText(*chosen, tr(qvf::kSavedMessage).toStdString()), tr("情報").toStdString(), platform::MessageButtons::Ok,
                                           platform::MessageIcon::Information});
}

void TMain::encode1Click() {
    // A second encode command while one runs does nothing.
    if (encoding_) return;
    encoding_ = true;
    // Cleared for each run; closeEvent sets it when the user asks to close while encoding.
    closeAfterEncoding_ = false;
    {
        // Whatever ends the command, the window is itself again afterwards.
        struct Ended {
            TMain& window;
            // Runs however EncodeCurrentJob leaves, by a return or an exception, so the controls
            // and the command come back.
            ~Ended() {
                window.encodeWin_ = nullptr;
                window.SetJobControlsEnabled(true);
                window.encoding_ = false;
            }
        } ended{*this};
        // While it runs, the job's controls rest; the preview, the estimator and saving stay at hand.
        EncodeCurrentJob(this, VideoFileName, SourceInfo, ExtendSetting, Encoding, [this](TEncodeWin* running) {
            // The running window is kept so closeEvent can cancel it; nullptr means the encoding
            // has ended and the job's controls come back before the closing message.
            encodeWin_ = running;
            SetJobControlsEnabled(running == nullptr);
        });
    }
    // Closing comes after encoding_ is cleared, so closeEvent takes its normal path.
    if (closeAfterEncoding_) close();
}

void TMain::SetJobControlsEnabled(bool enabled) {
    // The clip tools, range buttons, frame-rate list and source picture.
    for (QWidget* control : std::initializer_list<QWidget*>{GroupBox2, Button1, Button2, DstFrameRateLst, ClipSrcImg})
        control->setEnabled(enabled);
    // A drag in progress ends, so moves do not change the clip while it is encoded.
    if (!enabled) ClipDragMode.reset();
    encode1->setEnabled(enabled);
    // Another video would take the job's place: not while it is encoded.
    if (RecentMenu) RecentMenu->setEnabled(enabled);
}

// The size estimate opens modal over the window.
void TMain::N1Click() { SizeChk->exec(); }

void TMain::About1Click() { platform::Prompts().ShowMessage(this, {kTitle, kTitle}); }

void TMain::closeEvent(QCloseEvent* event) {
    if (encoding_) {
        // The window closes once the encoding has stopped, and only when the user wants it stopped.
        event->ignore();
        // Already asked, or the progress window is not there: the close waits without asking
        // again.
        if (closeAfterEncoding_ || !encodeWin_) return;
        const auto answer = platform::Prompts().ShowMessage(
            this, {tr(kCancelToCloseText).toStdString(), tr("確認").toStdString(), platform::MessageButtons::YesNo, platform::MessageIcon::Question});
        // encodeWin_ is checked again, as the encoding can end while the question is open.
        if (answer == platform::MessageResult::Yes && encodeWin_) {
            closeAfterEncoding_ = true;
            encodeWin_->CancelForClose();
        }
        return;
    }
    // The source is released and the frame dropped before the window closes.
    probe_->ReleaseSourceVideo();
    FrameBitmap = qvf::Picture();
    QMainWindow::closeEvent(event);
}

}  // namespace qvfenc_extset
