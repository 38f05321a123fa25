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

QMimeData* FilesData(const std::vector<std::filesystem::path>& files) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(platform::QStringFromPath(file));
    data->setUrls(urls);
    return data;
}

bool SendDragEnter(QWidget* window, QMimeData* data) {
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    return enter.isAccepted();
}

}  // namespace

bool DragOver(QWidget* window, const std::vector<std::filesystem::path>& files) {
    std::unique_ptr<QMimeData> data(FilesData(files));
    return SendDragEnter(window, data.get());
}

bool DropOn(QWidget* window, const std::vector<std::filesystem::path>& files) {
    std::unique_ptr<QMimeData> data(FilesData(files));
    if (!SendDragEnter(window, data.get())) return false;
    QDropEvent drop(QPointF(window->rect().center()), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data.get(),
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

}  // namespace qvf::test
