// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/file_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "platform/shell/app_shell.h"

namespace platform {

// A drag qualifies only when its mime data holds exactly one URL, that URL is a local file, and
// the file exists as a regular file; two files, a web link or a file deleted meanwhile each give
// nothing.
std::optional<std::filesystem::path> DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    const std::filesystem::path file = PathFromQString(urls.front().toLocalFile());
    if (!FileExists(file)) return std::nullopt;
    return file;
}

namespace {

// Handles the window's drag and drop events itself; welcome_ is asked afresh at every enter, move
// and drop, so a drop that has become unwelcome since the drag entered is refused.
class FileDropFilter final : public QObject {
public:
    FileDropFilter(QWidget* window, std::function<bool()> welcome, std::function<void(const std::filesystem::path&)> open)
        : QObject(window), window_(window), welcome_(std::move(welcome)), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (welcome_() && DroppedFile(drag->mimeData())) {
                    drag->setDropAction(Qt::CopyAction);
                    drag->accept();
                } else {
                    drag->ignore();
                }
                // Returning true consumes the event, so the window's own drag handlers never see
                // it, accepted or not.
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                const auto file = DroppedFile(drop->mimeData());
                if (!file || !welcome_()) {
                    drop->ignore();
                    return true;
                }
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                // The file manager waits for the drop to be answered: the opening (which may ask questions
                // and play for minutes) runs once the drop is over.
                const std::filesystem::path dropped = *file;
                // The path is copied into the lambda because `file` goes out of scope when the
                // filter returns, before the queued call runs.
                QMetaObject::invokeMethod(
                    window_, [this, dropped] { RunGuarded(window_, [&] { open_(dropped); }); }, Qt::QueuedConnection);
                return true;
            }
            default:
                return QObject::eventFilter(watched, event);
        }
    }

private:
    QWidget* window_;
    std::function<bool()> welcome_;
    std::function<void(const std::filesystem::path&)> open_;
};

}  // namespace

// Only children that exist at this call lose their drops; widgets added later keep their own
// setting, and so do child windows. The filter's QObject parent is the window, so the window
// deletes it.
void AcceptFileDrops(QWidget* window, std::function<bool()> welcome,
                     std::function<void(const std::filesystem::path&)> open) {
    // The whole window takes the file: a child that takes drops of its own (a memo takes text) would get
    // them first.
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isWindow()) child->setAcceptDrops(false);
    }
    window->setAcceptDrops(true);
    window->installEventFilter(new FileDropFilter(window, std::move(welcome), std::move(open)));
}

}  // namespace platform
