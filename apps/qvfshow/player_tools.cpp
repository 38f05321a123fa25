// SPDX-License-Identifier: GPL-2.0-or-later
// The tools of today's players: zoom with sharp pixels, volume and mute, the snapshot, the next movie of
// the folder, the seek bar's upkeep, and the one table of commands that the keys, the context menu and
// the key table share. See main_win.h for what each does.

#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "apps/qvfshow/main_win.h"
#include "apps/qvfshow/seek_bar.h"
#include "files/atomic_save.h"
#include "platform/files/system_save_steps.h"
#include "platform/shell/app_shell.h"
#include "playback/player_layout.h"
#include "png/png_writer.h"

namespace qvfshow {

namespace {
constexpr int kNoteMs = 2000;
constexpr int kFullScreenBarMs = 2000;

std::filesystem::path PicturesFolder() {
    return platform::PathFromQString(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}
}  // namespace

// The client area a zoom factor needs: the movie's size times the factor, plus the status bar's
// strip when it is shown; for example, a 320×240 movie at factor 2 asks for 640 wide and 480 plus
// kStatusBarHeight high.
QSize TMain::ClientSizeFor(int Factor) const {
    return QSize(Factor * int(FMovieInfo.Width),
                 Factor * int(FMovieInfo.Height) + (FSettings.ShowStatusBar ? kStatusBarHeight : 0));
}

// Ignored before a movie plays and while the window closes. The factor is clamped to 1 to
// kMaxZoom, and full screen is left first, so the frame measured below is that of a normal window.
void TMain::SetZoom(int Factor) {
    if (!FPlaying || FClosing) return;
    Factor = std::clamp(Factor, 1, kMaxZoom);
    if (isFullScreen()) showNormal();
    // As large as asked, as far as the screen's free area takes the window with its frame; moved to lie
    // wholly on it.
    const QScreen* screen = this->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // The title bar and borders: the outer size less the client size.
    const QSize frame = frameGeometry().size() - size();
    // Steps down one factor at a time until the client size fits the free area less the frame. It
    // stops at 1 even if 1 does not fit, and it never shrinks when there is no screen.
    while (screen && Factor > 1 && !QRect(room.topLeft(), room.size() - frame).contains(QRect(room.topLeft(), ClientSizeFor(Factor)))) {
        --Factor;
    }
    // What is stored and saved is the factor that fits, not the one asked for; any zoom also turns
    // sharp pixels on.
    FSettings.Zoom = Factor;
    if (!FSettings.SharpPixels) FSettings.SharpPixels = true;
    SaveChoices();
    resize(ClientSizeFor(Factor));
    if (screen) {
        const QSize outer = ClientSizeFor(Factor) + frame;
        const QPoint at = frameGeometry().topLeft();
        // Clamps the window's top-left corner so the whole outer rectangle lies in the free area.
        // For example, with the area at 0 and 1920 wide, a 700-wide window at x 1500 moves to x
        // 1220. When the window is wider than the area, max wins and the left edge stays on
        // screen.
        const int x = std::max(room.left(), std::min(at.x(), room.left() + room.width() - outer.width()));
        const int y = std::max(room.top(), std::min(at.y(), room.top() + room.height() - outer.height()));
        // Moves only when the clamp changed the corner.
        if (QPoint(x, y) != at) move(x, y);
    }
    update();
}

void TMain::ToggleSharpPixels() {
    // Flips what SharpPixels() reports, not the field itself.
    FSettings.SharpPixels = !SharpPixels();
    SaveChoices();
    ShowNote(SharpPixels() ? tr("くっきり拡大")
                           : tr("なめらか拡大"));
    update();
}

void TMain::ChangeVolume(int Steps) {
    // Moves in kVolumeStep steps and stays within 0 to 100. Any change of volume also ends muting.
    FSettings.Volume = std::clamp(FSettings.Volume + Steps * kVolumeStep, 0, 100);
    FSettings.Muted = false;
    ApplyLevel();
    SaveChoices();
    ShowNote(tr("音量 %1%").arg(FSettings.Volume));
}

void TMain::ToggleMute() {
    FSettings.Muted = !FSettings.Muted;
    ApplyLevel();
    SaveChoices();
    ShowNote(FSettings.Muted ? tr("消音")
                             : tr("音量 %1%").arg(FSettings.Volume));
}

void TMain::ApplyLevel() {
    // A muted stream plays at level 0 and an unmuted one at Volume/100. Without a sound stream
    // nothing is set; TPCMOut keeps its level across Start.
    if (FPCMOut) FPCMOut->SetLevel(FSettings.Muted ? 0.0f : float(FSettings.Volume) / 100.0f);
}

void TMain::SaveChoices() { WritePlayerChoices(FEnvironment.SettingsFile, FSettings); }

// A note clears itself after kNoteMs.
void TMain::ShowNote(const QString& Text) { FStatusBar1->showMessage(Text, kNoteMs); }

QString TMain::Note() const { return FStatusBar1->currentMessage(); }

// Needs a picture already shown. Rows are packed at three bytes per pixel. The name is the movie's
// stem, then the frames shown padded to seven digits; for example, clip.qvf after 42 frames gives
// clip_0000042.png.
std::optional<std::filesystem::path> TMain::TakeSnapshot() {
    if (!FPlaying || !FPictureShown || !FVideoStream) return std::nullopt;
    const qvf::Picture& picture = FVideoStream->picture();
    qvf::PngWriter writer;
    const auto png = writer.Encode(picture.Pixels.data(), picture.Width, picture.Height, size_t(picture.Width) * 3);
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    char number[16];
    std::snprintf(number, sizeof number, "_%07u.png", FFramesShown);
    const std::filesystem::path name = FFileName.stem().string() + number;
    // Beside the movie, or where the user keeps pictures when the movie's folder takes no files.
    for (const std::filesystem::path& folder : {FFileName.parent_path(), PicturesFolder()}) {
        if (folder.empty()) continue;
        try {
            std::filesystem::create_directories(folder);
            qvf::files::SaveWholeFile(folder / name, bytes, qvf::files::RealSaveSteps());
            ShowNote(tr("スナップショットを保存しました: %1")
                         .arg(platform::QStringFromPath(folder / name)));
            return folder / name;
        } catch (const std::exception&) {
        }
    }
    // Reached only when both folders failed; the note names the file alone.
    ShowNote(tr("スナップショットを保存できませんでした: %1")
                 .arg(platform::QStringFromPath(name)));
    return std::nullopt;
}

// Looks for the next movie among the regular files in the movie's folder (or the working folder
// for a bare name) whose extension, lowercased, is .qvf. Folder errors go into the error_code
// instead of throwing, so at worst the list is short.
bool TMain::OpenNeighbour(int Step) {
    if (!FPlaying || FClosing) return false;
    const std::filesystem::path folder = FFileName.parent_path();
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (extension == ".qvf" && entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
    }
    const auto next = qvf::playback::NeighbourName(names, FFileName.filename().string(), Step);
    // With no neighbour in that direction, a note says so and nothing changes.
    if (!next) {
        ShowNote(Step > 0 ? tr("このフォルダの最後のムービーです")
                          : tr("このフォルダの最初のムービーです"));
        return false;
    }
    // The same path a drop takes: the current movie stops and the neighbour plays. True only means
    // that a neighbour was found.
    PlayDroppedMovie(folder / *next);
    return true;
}

// With the movie ended the bar is shown full. Otherwise the position is clamped to the length, so
// the fill never passes the end.
void TMain::UpdateSeekBar() {
    if (!FSeeker) return;
    const uint64_t length = EndSample();
    FSeekBar->SetPosition(FEnded ? length : std::min(Position(), length), length);
}

// In full screen the status bar lies over the picture's bottom strip. Each call restarts the
// timer's kFullScreenBarMs.
void TMain::ShowBarInFullScreen() {
    if (!isFullScreen() || !FSettings.ShowStatusBar || !FPlaying) return;
    FStatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
    FStatusBar1->show();
    FStatusBar1->raise();
    FFullScreenBarTimer.start(kFullScreenBarMs);
}

void TMain::mouseMoveEvent(QMouseEvent* event) {
    ShowBarInFullScreen();
    QWidget::mouseMoveEvent(event);
}

void TMain::wheelEvent(QWheelEvent* event) {
    // Only a vertical wheel with Ctrl zooms; anything else goes to the base handling. Each event
    // is one step, however large its delta.
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) return QWidget::wheelEvent(event);
    platform::RunGuarded(this, [this, event] { SetZoom(FSettings.Zoom + (event->angleDelta().y() > 0 ? 1 : -1)); });
    event->accept();
}

// The single list that the keys, the context menu and the key table read, built anew on each call.
// An entry with no keys (the wheel) serves only the menu and the table.
std::vector<TCommand> TMain::Commands() {
    return {
        {tr("再生／一時停止"), "Space", {Qt::Key_Space}, [this] { TogglePause(); }},
        {tr("5 秒戻る"), "←", {Qt::Key_Left}, [this] { JumpBy(-5); }},
        {tr("5 秒進む"), "→", {Qt::Key_Right}, [this] { JumpBy(5); }},
        {tr("60 秒戻る"), "↓", {Qt::Key_Down}, [this] { JumpBy(-60); }},
        {tr("60 秒進む"), "↑", {Qt::Key_Up}, [this] { JumpBy(60); }},
        {tr("先頭へ"), "Home", {Qt::Key_Home}, [this] { JumpToStart(); }},
        {tr("1 コマ進む（一時停止中）"), ".", {Qt::Key_Period}, [this] { StepFrame(+1); }},
        {tr("1 コマ戻る（一時停止中）"), ",", {Qt::Key_Comma}, [this] { StepFrame(-1); }},
        {tr("全画面表示の切り替え"), "F", {Qt::Key_F}, [this] { ToggleFullScreen(); }},
        {tr("全画面表示を終える"), "Esc", {Qt::Key_Escape},
         [this] {
             if (isFullScreen()) showNormal();
         }},
        {tr("等倍"), "1", {Qt::Key_1}, [this] { SetZoom(1); }},
        {tr("2 倍"), "2", {Qt::Key_2}, [this] { SetZoom(2); }},
        {tr("3 倍"), "3", {Qt::Key_3}, [this] { SetZoom(3); }},
        {tr("4 倍"), "4", {Qt::Key_4}, [this] { SetZoom(4); }},
        {tr("拡大"), "Ctrl+Wheel ↑", {}, [this] { SetZoom(FSettings.Zoom + 1); }},
        {tr("縮小"), "Ctrl+Wheel ↓", {}, [this] { SetZoom(FSettings.Zoom - 1); }},
        {tr("くっきり／なめらか拡大の切り替え"), "P", {Qt::Key_P},
         [this] { ToggleSharpPixels(); }},
        {tr("音量を下げる"), "9  /", {Qt::Key_9, Qt::Key_Slash},
         [this] { ChangeVolume(-1); }},
        {tr("音量を上げる"), "0  *", {Qt::Key_0, Qt::Key_Asterisk},
         [this] { ChangeVolume(+1); }},
        {tr("消音の切り替え"), "M", {Qt::Key_M}, [this] { ToggleMute(); }},
        {tr("スナップショットを保存"), "S", {Qt::Key_S}, [this] { TakeSnapshot(); }},
        {tr("次のムービー"), "PgDn", {Qt::Key_PageDown}, [this] { OpenNeighbour(+1); }},
        {tr("前のムービー"), "PgUp", {Qt::Key_PageUp}, [this] { OpenNeighbour(-1); }},
        {tr("キー一覧"), "F1", {Qt::Key_F1}, [this] { ShowKeyTable(); }},
    };
}

QMenu* TMain::BuildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("ContextMenu");
    // Each action runs its command through RunGuarded, as the wheel does. The lambda holds its own
    // copy of Run.
    for (TCommand& command : Commands()) {
        // The text after the tab is the menu's key column.
        QAction* action = menu->addAction(command.Label + '\t' + command.KeyText);
        QObject::connect(action, &QAction::triggered, this,
                         [this, run = command.Run] { platform::RunGuarded(this, run); });
    }
    return menu;
}

void TMain::contextMenuEvent(QContextMenuEvent* event) {
    if (!FPlaying || FClosing) return;
    QMenu* menu = BuildContextMenu();
    // Deleted on close, so each right click builds a fresh menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TMain::ShowKeyTable() {
    // Built on first use and then only shown again. It is a Tool window owned by the main window,
    // with one row per command plus one for the seek bar.
    if (!FKeyTable) {
        FKeyTable = new QWidget(this, Qt::Tool);
        FKeyTable->setObjectName("KeyTable");
        FKeyTable->setWindowTitle(tr("キー一覧"));
        FKeyTable->setFont(font());
        auto* grid = new QGridLayout(FKeyTable);
        grid->setHorizontalSpacing(16);
        int row = 0;
        for (const TCommand& command : Commands()) {
            grid->addWidget(new QLabel(command.Label, FKeyTable), row, 0);
            grid->addWidget(new QLabel(command.KeyText, FKeyTable), row, 1);
            ++row;
        }
        grid->addWidget(new QLabel(tr("その時刻へ移る"), FKeyTable), row, 0);
        grid->addWidget(new QLabel(tr("シークバーをクリック／ドラッグ"), FKeyTable), row, 1);
    }
    FKeyTable->show();
    FKeyTable->raise();
}

}  // namespace qvfshow
