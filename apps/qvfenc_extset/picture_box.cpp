// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfenc_extset/picture_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace qvfenc_extset {

// The widget paints every pixel itself, so Qt need not clear its background first.
PictureBox::PictureBox(QWidget* parent, const char* name) : QWidget(parent) {
    setObjectName(name);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The image takes the widget's size at the time of the call and starts black.
void PictureBox::PrepareImageBitmap() {
    image_ = QImage(width(), height(), QImage::Format_BGR888);
    image_.fill(Qt::black);
    update();
}

// Only the overlap is copied, three bytes per pixel: a 400x300 picture in a 320x240 box copies 240
// rows of 960 bytes, and the rest of the image keeps its old pixels.
void PictureBox::ShowPicture(const qvf::Picture& picture) {
    if (image_.isNull()) PrepareImageBitmap();
    const int rows = std::min<int>(int(picture.Height), image_.height());
    const size_t bytes = size_t(std::min<int>(int(picture.Width), image_.width())) * 3;
    for (int y = 0; y < rows; ++y) std::memcpy(image_.scanLine(y), picture.Row(uint32_t(y)), bytes);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The black fill covers any part of the widget that the image does not reach.
    painter.fillRect(rect(), Qt::black);
    if (!image_.isNull()) painter.drawImage(0, 0, image_);
}

// Without a handler set, mouse events do nothing.
void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown) OnMouseDown(event);
}
void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) OnMouseMove(event);
}
void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp) OnMouseUp(event);
}

}  // namespace qvfenc_extset
