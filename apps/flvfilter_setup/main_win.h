// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The installer's one window: the user picks the operating-system family (which selects the build of the
// first filter file), sees where the filter files come from and go to, and installs, uninstalls or cancels.
// A registration command that fails stops the job; the window then grows a read-only box below its buttons
// with the command, how it ended and what it wrote.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <filesystem>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace flvfilter_setup {

class TMain final : public QDialog {
public:
    // `languageIndex` is the build's (0 English, 1 Japanese); the log file is kept beside `programPath`.
    explicit TMain(std::int32_t languageIndex, const std::filesystem::path& programPath, QWidget* parent = nullptr);

    // Where the filter files come from (relative to the current folder) and go to; set by UpdatePaths.
    const QString& AxFolder1() const { return AxFolder1_; }
    const QString& AxFolder2() const { return AxFolder2_; }
    const QString& InstallFolder() const { return InstallFolder_; }
    // The failed command's report (hidden until a command fails).
    QPlainTextEdit* ResultMemo() const { return ResultMemo_; }

protected:
    void reject() override;  // Esc presses Cancel
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(std::int32_t languageIndex, const std::filesystem::path& programPath);
    void WinRadioClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

    void UpdatePaths();
    // Widens the path group, and with it the window, where a path label would be cut off.
    void FitPathLabels();
    void FitOsChoices();
    // Both return true when the job ran to its end and the program should end.
    bool Install();
    bool Uninstall();
    // Runs a registration command; false when it could not be started or failed (the failure then shows in
    // the window).
    bool Register(const QString& command);

    class BusyScope;

    QGroupBox* GroupBox1;
    QRadioButton* Win16Radio;
    QRadioButton* Win32Radio;
    QGroupBox* GroupBox2;
    QLabel* ax1pathlbl;
    QLabel* ax2pathlbl;
    QLabel* instpathlbl;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPlainTextEdit* ResultMemo_;

    QString AxFolder1_;
    QString AxFile1_;
    QString AxFolder2_;
    QString AxFile2_;
    QString InstallFolder_;
    bool busy_ = false;
};

// The system folder the filter files go to: "%SystemRoot%\system32\" expanded where SystemRoot is set (as
// on Windows); else Wine's (WINEPREFIX, or ~/.wine, then drive_c/windows/system32/) where it exists; else the
// current folder, which holds the filter's distribution. Always a folder that exists, or SystemRoot's.
QString DefaultInstallFolder();

// Whether the system is of the NT family (as opposed to Windows 95/98/ME); it selects the preset OS choice.
bool IsNtPlatform();

// Copies Source to Target whole, replacing Target. Throws with the file and the reason when it fails; an
// existing Target is then left as it was.
void CopyWholeFile(const QString& source, const QString& target);

}  // namespace flvfilter_setup
