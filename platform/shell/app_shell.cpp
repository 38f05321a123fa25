// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/app_shell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/shell/user_prompts.h"

namespace platform {

// Any exception the handler throws is caught here and shown as an error prompt over `window`, so
// none leaves this call; the result says whether the handler ran to its end.
bool RunGuarded(QWidget* window, const std::function<void()>& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        Prompts().ShowError(window, e.what());
    } catch (...) {
        Prompts().ShowError(window, "An unexpected error occurred.");
    }
    return false;
}

void ScheduleStartup(QWidget* window, std::function<void()> opening) {
    // The 1 ms timer runs the opening from the message loop once it is running; with `window` as
    // the timer's context, Qt drops the call if the window is destroyed before it fires.
    QTimer::singleShot(1, window, [window, opening = std::move(opening)] { RunGuarded(window, opening); });
}

void ProcessPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void WaitUntilPlaced(QWidget* window) {
    if (!window->isVisible()) return;
    const auto exposed = [window] { return window->windowHandle() && window->windowHandle()->isExposed(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Pumps messages every 5 ms until the window system reports the window exposed, for at most
    // one second; a hidden window returns at once, and the last pump handles events that came with
    // the exposure.
    while (!exposed() && std::chrono::steady_clock::now() < deadline) {
        ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProcessPendingMessages();
}

void KeepOnScreen(QWidget* window) {
    QScreen* on = window->screen();
    if (!on || !window->isVisible()) return;
    // The window manager's frame is known once the window is on screen.
    WaitUntilPlaced(window);
    const QRect free = on->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Clamps the frame into the available area, with the left or top edge winning when the frame
    // is too large: with free x 0..1919, a 400-wide frame at x 1800 goes to min(1800, 1520) =
    // 1520, and a 2000-wide frame gives max(0, -80) = 0.
    const int x = std::max(free.left(), std::min(frame.left(), free.right() + 1 - frame.width()));
    const int y = std::max(free.top(), std::min(frame.top(), free.bottom() + 1 - frame.height()));
    if (x != frame.left() || y != frame.top()) window->move(x, y);
}

std::filesystem::path FirstArgument(int argc, char** argv) {
    // A null argv[1] yields an empty path, which FileExists rejects.
    return argc > 1 && argv[1] ? std::filesystem::path(argv[1]) : std::filesystem::path();
}

bool FileExists(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload makes an unreadable or missing path count as no file instead of
    // throwing; folders do not count either.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::optional<std::filesystem::path> ExistingFileArgument(int argc, char** argv) {
    auto path = FirstArgument(argc, argv);
    if (FileExists(path)) return path;
    return std::nullopt;
}

std::optional<std::filesystem::path> ChooseStartupFile(QWidget* window, const std::filesystem::path& firstArgument,
                                                       const FileDialogRequest& dialog) {
    // An existing file named on the command line skips the dialog; a cancelled dialog, or a chosen
    // name that is not a regular file, gives nothing.
    if (FileExists(firstArgument)) return firstArgument;
    auto chosen = Prompts().ChooseOpenFile(window, dialog);
    if (chosen && FileExists(*chosen)) return chosen;
    return std::nullopt;
}

void SetApplicationTitle(QWidget* window, const QString& title) {
    // The taskbar shows the main window's caption. The application's display name stays unset: the window
    // system appends it to every other window's caption (" — title"), which cut the small dialogs' own
    // captions.
    window->setWindowTitle(title);
}

void EndProgram(QWidget* window) {
    window->close();
    // Closing the last window ends a running message loop; this also covers a window not (yet) on screen.
    // Outside a message loop (tests drive the windows by hand) quitting does nothing.
    QCoreApplication::quit();
}

std::filesystem::path ProgramPath() {
    const QString path = QCoreApplication::applicationFilePath();
    return PathFromQString(path);
}

namespace {
QFont PickFont(const QStringList& families, int pixelSize, QFont::StyleHint hint) {
    const QStringList available = QFontDatabase::families();
    QFont font;
    // The first family in list order that is installed wins; when none is, the font keeps its
    // default family and the style hint guides Qt's substitution.
    for (const QString& family : families) {
        if (available.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setStyleHint(hint);
    font.setPixelSize(pixelSize);
    return font;
}
}  // namespace

QFont JapaneseFixedFont(int pixelSize) {
    return PickFont({"IPAGothic", "IPA Gothic", "Noto Sans Mono CJK JP", "VL Gothic", "TakaoGothic", "DejaVu Sans Mono",
                     "Monospace"},
                    pixelSize, QFont::TypeWriter);
}

QFont JapaneseUiFont(int pixelSize) {
    return PickFont({"IPAPGothic", "IPA PGothic", "Noto Sans CJK JP", "VL PGothic", "TakaoPGothic", "IPAGothic",
                     "DejaVu Sans"},
                    pixelSize, QFont::SansSerif);
}

QString MemoText(const std::string& text) {
    QString memo = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Windows line ends become single newlines, and NUL characters become spaces.
    memo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo.replace(QChar(u'\0'), QChar(u' '));
    return memo;
}

bool UseQtJapaneseTranslation() {
    // The application owns the translator, so it lives exactly as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // When the Qt Japanese catalogue cannot be loaded from Qt's translation folder, the translator
    // is deleted at once and nothing is installed.
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

std::filesystem::path PathFromQString(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    // Passing the bytes as char8_t makes std::filesystem read them as UTF-8 rather than in the
    // narrow locale encoding; QStringFromPath does the reverse.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), size_t(utf8.size())));
}

QString QStringFromPath(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return QString::fromUtf8(reinterpret_cast<const char*>(u.data()), qsizetype(u.size()));
}

}  // namespace platform
