// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What every program's window shares: the start-up opening (a one-shot 1 ms timer once the window is on
// screen), the default error handling of an event (an unexpected failure ends the event and shows its
// message; the window stays open), explicit processing of pending window messages during long work, the
// program's own path, and a Japanese-capable font.

#include <QFont>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/shell/user_prompts.h"

class QWidget;
class QString;

namespace platform {

// Runs `handler` as one event: any exception it throws ends the event and is shown in the error box.
// Returns false when the handler failed.
bool RunGuarded(QWidget* window, const std::function<void()>& handler);

// Schedules `opening` once, 1 ms after the event loop has started (the window is then on screen); it runs
// guarded.
void ScheduleStartup(QWidget* window, std::function<void()> opening);

// Processes pending window messages (input, paints, timers) and returns; used at fixed points in long work.
void ProcessPendingMessages();

// Waits, processing window messages (one second at most), until the window system has put a shown window on
// screen: a window manager frames and places a new window before it maps it, so from then on the window's
// frame geometry is the one the window manager gave it. Returns at once for a window that is not shown.
void WaitUntilPlaced(QWidget* window);

// Moves a shown window, once placed, so that its frame lies on the free area of its screen; one larger than
// that keeps its left and top edges on it. For a window that has just grown.
void KeepOnScreen(QWidget* window);

// The first command-line argument, when it names an existing file.
std::optional<std::filesystem::path> ExistingFileArgument(int argc, char** argv);

// The first command-line argument as given (empty when there is none).
std::filesystem::path FirstArgument(int argc, char** argv);

// The file a program opens at start-up: `firstArgument` when it names an existing file, else the file the
// user confirms in the open dialog. Nothing when the user cancels (the program then ends without a message).
std::optional<std::filesystem::path> ChooseStartupFile(QWidget* window, const std::filesystem::path& firstArgument,
                                                       const FileDialogRequest& dialog);

// Sets the application title: the main window's caption, which the taskbar shows. Other windows keep their
// own captions.
void SetApplicationTitle(QWidget* window, const QString& title);

// Ends the program without a message once the current event is over: the window closes, and with it the
// message loop.
void EndProgram(QWidget* window);

// Whether a regular file exists at the path (false for an empty path).
bool FileExists(const std::filesystem::path& path);

// The running program's own path (for files kept beside it).
std::filesystem::path ProgramPath();

// A fixed-pitch font that shows Japanese text, `pixelSize` pixels high.
QFont JapaneseFixedFont(int pixelSize);
// A proportional font that shows Japanese text, `pixelSize` pixels high.
QFont JapaneseUiFont(int pixelSize);

// A text for a memo: UTF-8, CR LF line breaks as single ones, and a zero byte (which a memo cannot show)
// as a space.
QString MemoText(const std::string& text);

// Installs Qt's own Japanese translation (from Qt's translations folder), so that standard buttons and
// dialogs read as on a Japanese desktop. Called once at start-up by every program whose texts are Japanese;
// returns false (and changes nothing) when the translation is not installed.
bool UseQtJapaneseTranslation();

// QString <-> UTF-8 path helpers.
std::filesystem::path PathFromQString(const class QString& s);
class QString QStringFromPath(const std::filesystem::path& p);

}  // namespace platform
