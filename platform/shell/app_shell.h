#pragma once
// What every program's window shares: the start-up opening (a one-shot 1 ms timer once the window is on
// screen), the default error handling of an event (an unexpected failure ends the event and shows its
// message; the window stays open), explicit processing of pending window messages during long work, the
// program's own path, and a Japanese-capable font.

#include <QFont>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

// Runs `handler` as one event: any exception it throws ends the event and is shown in the error box.
// Returns false when the handler failed.
bool RunGuarded(QWidget* window, const std::function<void()>& handler);

// Schedules `opening` once, 1 ms after the event loop has started (the window is then on screen); it runs
// guarded.
void ScheduleStartup(QWidget* window, std::function<void()> opening);

// Processes pending window messages (input, paints, timers) and returns; used at fixed points in long work.
void ProcessPendingMessages();

// The first command-line argument, when it names an existing file.
std::optional<std::filesystem::path> ExistingFileArgument(int argc, char** argv);

// The first command-line argument as given (empty when there is none).
std::filesystem::path FirstArgument(int argc, char** argv);

// Whether a regular file exists at the path (false for an empty path).
bool FileExists(const std::filesystem::path& path);

// The running program's own path (for files kept beside it).
std::filesystem::path ProgramPath();

// A fixed-pitch font that shows Japanese text, `pixelSize` pixels high.
QFont JapaneseFixedFont(int pixelSize);
// A proportional font that shows Japanese text, `pixelSize` pixels high.
QFont JapaneseUiFont(int pixelSize);

// QString <-> UTF-8 path helpers.
std::filesystem::path PathFromQString(const class QString& s);
class QString QStringFromPath(const std::filesystem::path& p);

}  // namespace platform
