// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// TInfo: the small tool window below the player that shows the movie's info report. Closing it closes the
// player too (which refuses while the movie is still being opened; then only the info window goes).

#include <QCoreApplication>
#include <QWidget>

class QPlainTextEdit;

namespace qvfshow {

inline constexpr const char* kInfoCaption = "Info";

class TInfo final : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(qvfshow)
public:
    // Created hidden; `Main` is the player window it belongs to.
    explicit TInfo(QWidget* Main);

    QPlainTextEdit* QVFInfoMemo;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormClose();

    QWidget* FMain;
};

}  // namespace qvfshow
