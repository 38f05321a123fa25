// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/seek_bar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "playback/player_layout.h"

namespace qvfshow {

// A child of the status bar that covers it. Mouse tracking lets the tooltip follow the pointer
// without a button held.
TSeekBar::TSeekBar(QWidget* StatusBar, std::function<void(uint64_t)> Jump, std::function<QString(uint64_t)> TimeText)
    : QWidget(StatusBar), FJump(std::move(Jump)), FTimeText(std::move(TimeText)) {
    setObjectName("SeekBar");
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setGeometry(StatusBar->rect());
    // It follows the status bar's size.
    StatusBar->installEventFilter(this);
    raise();
}

bool TSeekBar::eventFilter(QObject* watched, QEvent* event) {
    // On each status bar resize it refits, recomputes the fill for the new width and raises itself
    // above the bar's other children. Returning false lets the status bar handle the event too.
    if (watched == parent() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        FFilled = qvf::playback::BarFill(FSample, width(), FLength);
        raise();
    }
    return false;
}

void TSeekBar::SetPosition(uint64_t Sample, uint64_t Length) {
    FSample = Sample;
    FLength = Length;
    const int filled = qvf::playback::BarFill(Sample, width(), Length);
    // Repaints only the strip, and only when the filled width in pixels changed.
    if (filled == FFilled) return;
    FFilled = filled;
    update(0, 0, width(), kSeekStripHeight);
}

uint64_t TSeekBar::SampleAt(int X) const { return qvf::playback::SampleAtBar(X, width(), FLength); }

void TSeekBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(0, 0, width(), kSeekStripHeight, QColor(0x50, 0x50, 0x50));
    painter.fillRect(0, 0, FFilled, kSeekStripHeight, QColor(0x30, 0x90, 0xE0));
}

void TSeekBar::mousePressEvent(QMouseEvent* event) {
    // Only a left click on a bar with a length jumps, to the sample under the pointer.
    if (event->button() != Qt::LeftButton || FLength == 0) return QWidget::mousePressEvent(event);
    FJump(SampleAt(int(event->position().x())));
    event->accept();
}

void TSeekBar::mouseMoveEvent(QMouseEvent* event) {
    const int x = int(event->position().x());
    // No tooltip when the length is 0. Dragging with the left button jumps on every move.
    if (FLength == 0) return;
    if (event->buttons() & Qt::LeftButton) FJump(SampleAt(x));
    QToolTip::showText(event->globalPosition().toPoint(), FTimeText(SampleAt(x)), this);
    event->accept();
}

}  // namespace qvfshow
