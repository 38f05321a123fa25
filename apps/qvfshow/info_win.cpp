// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/info_win.h"

#include <QCloseEvent>
#include <QPlainTextEdit>

#include "platform/shell/app_shell.h"

namespace qvfshow {

TInfo::TInfo(QWidget* Main) : QWidget(Main, Qt::Tool), FMain(Main) {
    setObjectName("Info");
    setWindowTitle(kInfoCaption);
    setFont(platform::JapaneseUiFont(12));
    resize(317, 335);
    // Shown beside a playing movie, it leaves the keyboard to the player's controls.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The memo fills the whole client area with both scroll bars off, so a report longer or wider
    // than the window is cut off rather than scrolled.
    QVFInfoMemo = new QPlainTextEdit(this);
    QVFInfoMemo->setObjectName("QVFInfoMemo");
    QVFInfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVFInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QVFInfoMemo->setGeometry(rect());
}

void TInfo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After the base handler has run, rect() already has the new size, so the memo keeps covering
    // the whole window.
    QVFInfoMemo->setGeometry(rect());
}

void TInfo::closeEvent(QCloseEvent* event) {
    event->accept();
    // The info window hides first, then asks the player to close; the player may refuse, and then
    // only the info window goes.
    FormClose();
}

void TInfo::FormClose() {
    hide();
    if (FMain) FMain->close();
}

}  // namespace qvfshow
