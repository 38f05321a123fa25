// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/file_drops.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "platform/shell/app_shell.h"

namespace qvf::test {

namespace {

// Returns a new object that the caller owns. The drag events only point at it, so DragOver and
// DropOn keep it in a unique_ptr that outlives both events.
QMimeData* FilesData(const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(platform::QStringFromPath(file));
    data->setUrls(urls);
    return data;
}

// The widget the window system's drag reaches at the window's middle, found as Qt finds it: the child
// there, or the nearest of its parents that takes drops.
QWidget* DropTarget(QWidget* window, QPoint& at) {
    at = window->rect().center();
    QWidget* target = window->childAt(at);
    if (!target) target = window;
    while (!target->isWindow() && !target->acceptDrops()) target = target->parentWidget();
    // When the climb ended at a window that takes no drops, nothing would receive the drag.
    if (!target->acceptDrops()) return nullptr;
    // The event position must be in the target's own coordinates, not the window's.
    at = target->mapFrom(window, at);
    return target;
}

bool SendDragEnter(QWidget* target, QPoint at, QMimeData* data) {
    // Offers copy, move and link so that the target's handler picks the action. The result is
    // whether the handler accepted the enter.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    return enter.isAccepted();
}

}  // namespace

bool DragOver(QWidget* window, const std::vector<std::filesystem::path>& files) {
    QPoint at;
    QWidget* target = DropTarget(window, at);
    std::unique_ptr<QMimeData> data(FilesData(files));
    return target && SendDragEnter(target, at, data.get());
}

bool DropOn(QWidget* window, const std::vector<std::filesystem::path>& files) {
    QPoint at;
    QWidget* target = DropTarget(window, at);
    std::unique_ptr<QMimeData> data(FilesData(files));
    // As in a real drag, the drop goes only to a target that accepted the enter, and both events
    // share the same mime data.
    if (!target || !SendDragEnter(target, at, data.get())) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

}  // namespace qvf::test
