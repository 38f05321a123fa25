// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The qvfinfo window: one memo that shows the info report of the QVF file given as the first argument or
// chosen in the open dialog.

#include <QCoreApplication>
#include <QWidget>
#include <filesystem>

class QPlainTextEdit;

namespace qvfinfo {

inline constexpr const char* kTitle = "qvfinfo.exe for QVF0/1/2";
inline constexpr const char* kOpenFilter = "QV-Film File (*.qvf)|*.qvf";
inline constexpr const char* kDefaultExtension = "qvf";

class TMain : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(qvfinfo)
public:
    // Opens the file once the window is on screen (a 1 ms start-up timer).
    explicit TMain(std::filesystem::path firstArgument, QWidget* parent = nullptr);

    QPlainTextEdit* InfoMemo;

    // The start-up opening has run (whatever its outcome).
    bool OpeningDone() const { return openingDone_; }
    // The opening found no file and asked the program to end.
    bool EndRequested() const { return endRequested_; }

    // A movie dropped on the window: its report replaces the one shown, as if the program had been
    // started with it.
    void OpenDroppedFile(const std::filesystem::path& file);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    // Keeps the designed outer size once the window system has put its frame around the window.
    void ApplyDesignedOuterSize();
    // The largest font up to the designed 19 pixels that shows every line of the memo without scrolling.
    void FitMemoFont();
    void OpenStartupFile();

    std::filesystem::path firstArgument_;
    bool openingDone_ = false;
    bool endRequested_ = false;
};

}  // namespace qvfinfo
