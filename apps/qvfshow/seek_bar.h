// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TSeekBar: the position bar along the top edge of the status bar. It covers the whole status bar for the
// mouse: a click or a drag anywhere on it jumps to the time under the pointer, and hovering shows that time.
// It paints only a thin strip, so the status bar's texts stay as they are.

#include <QWidget>
#include <cstdint>
#include <functional>

namespace qvfshow {

inline constexpr int kSeekStripHeight = 4;

class TSeekBar final : public QWidget {
public:
    // `Jump` takes the sample under the pointer; `TimeText` turns a sample into the text hovering shows.
    TSeekBar(QWidget* StatusBar, std::function<void(uint64_t)> Jump, std::function<QString(uint64_t)> TimeText);

    // The position and the movie's length on the sample clock; repaints only when the filled part changes.
    void SetPosition(uint64_t Sample, uint64_t Length);
    uint64_t SampleAt(int X) const;
    int Filled() const { return FFilled; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(uint64_t)> FJump;
    std::function<QString(uint64_t)> FTimeText;
    uint64_t FSample = 0, FLength = 0;
    int FFilled = 0;
};

}  // namespace qvfshow
