// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An image control: shows a picture at 1:1 from its top-left corner and passes mouse presses, moves and
// releases on, in the picture's pixels.

#include <QImage>
#include <QWidget>
#include <functional>

#include "codecs/video_frame.h"

class QMouseEvent;

namespace qvfenc_extset {

class PictureBox : public QWidget {
public:
    PictureBox(QWidget* parent, const char* name);

    // The picture becomes black, of the control's size.
    void PrepareImageBitmap();
    // Shows a copy of `picture` at the top-left corner (the rest of the control keeps what it showed).
    void ShowPicture(const qvf::Picture& picture);
    const QImage& image() const { return image_; }

    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

}  // namespace qvfenc_extset
