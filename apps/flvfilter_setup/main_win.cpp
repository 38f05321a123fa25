// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/main_win.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

#include "apps/flvfilter_setup/command_log.h"
#include "apps/flvfilter_setup/split_ml.h"
#include "platform/process/environment.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"

namespace flvfilter_setup {

namespace {

const char* const kInstallDone =
    "Install complited.|"
    "「FLVSplitter.ax の DllRegisterServer は成功しました。」\r\n"
    "というメッセージが表示されたら登録完了です。\r\n"
    "これ以外のメッセージがでたときはWindowsを再起動してからもう一度インストールしてみたりするといいかもしれません。";
const char* const kUninstallDone =
    "Uninstall complited.|"
    "「FLVSplitter.ax の DllUnregisterServer は成功しました。」\r\n"
    "というメッセージが表示されたら解除完了です。\r\n"
    "これ以外のメッセージがでたときはWindowsを再起動してからもう一度アンインストールしてみたりするといいかもしれません。";
const char* const kNotInstalled = "FLV splitter is not installed.|FLVSplitterはインストールされていません。";
const char* const kMayUninstall = "May I uninstall FLV splitter?|FLVSplitterをアンインストールしてもよろしいですか？";
// The command, then how it ended.
const char* const kCommandFailed = "%1 failed (%2).|%1 が失敗しました (%2)。";
const char* const kExitStatus = "exit status %1|終了ステータス %1";
const char* const kEndedBySignal = "ended by signal %1|シグナル %1 で終了";

// The folders are written as the filter's distribution names them; the separators become this system's.
QString NativeSeparators(QString path) { return path.replace(QLatin1Char('\\'), QDir::separator()); }

QString RegisterCommand(const QString& file) { return "regsvr32 \"" + file + "\""; }
QString UnregisterCommand(const QString& file) { return "regsvr32 /u \"" + file + "\""; }

void Tell(QWidget* parent, const QString& text) {
    platform::Prompts().ShowMessage(parent, {text.toStdString(), {}, platform::MessageButtons::Ok,
                                             platform::MessageIcon::None});
}

[[noreturn]] void FileError(const char* what, const QString& file, const QString& reason) {
    throw std::runtime_error(QString("%1 \"%2\". %3").arg(what, file, reason).toStdString());
}

}  // namespace

// Keeps the user from starting a second job (or closing the window) while one is running: the window goes on
// processing messages while it waits for a command.
class TMain::BusyScope {
public:
    explicit BusyScope(TMain& window) : window_(window) { Set(true); }
    ~BusyScope() { Set(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    void Set(bool busy) {
        window_.busy_ = busy;
        for (QWidget* control : {static_cast<QWidget*>(window_.GroupBox1), static_cast<QWidget*>(window_.BitBtn1),
                                 static_cast<QWidget*>(window_.BitBtn2), static_cast<QWidget*>(window_.BitBtn3)})
            control->setEnabled(!busy);
    }
    TMain& window_;
};

QString DefaultInstallFolder() {
    const auto systemRoot = platform::EnvironmentVariable("SystemRoot");
    if (systemRoot && !systemRoot->empty()) {
        return QString::fromStdString(
            platform::ExpandEnvironmentText(NativeSeparators("%SystemRoot%\\system32\\").toStdString()));
    }
    const auto winePrefix = platform::EnvironmentVariable("WINEPREFIX");
    const auto home = platform::EnvironmentVariable("HOME");
    const QString wine = winePrefix && !winePrefix->empty() ? QString::fromStdString(*winePrefix)
                         : home && !home->empty()           ? QString::fromStdString(*home) + "/.wine"
                                                            : QString();
    const QString wineSystem = wine + "/drive_c/windows/system32";
    if (!wine.isEmpty() && QDir(wineSystem).exists()) return wineSystem + "/";
    return QDir::currentPath() + "/";
}

bool IsNtPlatform() {
    // No system this program runs on belongs to the Windows 95/98/ME family, the one that needs the
    // non-Unicode build of the filter.
    return true;
}

void CopyWholeFile(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) FileError("Cannot open file", source, in.errorString());
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) FileError("Cannot read file", source, in.errorString());
    in.close();

    // Written beside the target and put in its place only when complete, so a failed copy never leaves a
    // broken filter file where the old one was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) FileError("Cannot create file", target, out.errorString());
    if (out.write(bytes) != bytes.size() || !out.commit()) FileError("Cannot write file", target, out.errorString());
}

namespace {
constexpr int kDesignedWidth = 416;       // client width
constexpr int kDesignedHeight = 192;      // client height
constexpr int kDesignedGroupWidth = 401;  // both group boxes
constexpr int kResultHeight = 112;        // the failed command's report, below the buttons
}  // namespace

TMain::TMain(std::int32_t languageIndex, const std::filesystem::path& programPath, QWidget* parent)
    : QDialog(parent) {
    setObjectName("Main");
    setWindowTitle("FLV Splitter (with On2VP6) easy reg/unreg tool|On2VP6対応FLVスプリッター 簡易登録/解除ツール");
    setFixedSize(kDesignedWidth, kDesignedHeight);
    setFont(platform::JapaneseUiFont(12));

    GroupBox1 = new QGroupBox("Please specify OS used.|使用しているOSを指定してください。", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 8, kDesignedGroupWidth, 57);
    Win16Radio = new QRadioButton("Windows 95/98/ME (Unconfirmed)|Windows 95/98/ME (未検証)", GroupBox1);
    Win16Radio->setObjectName("Win16Radio");
    Win16Radio->setGeometry(8, 24, 193, 17);
    Win32Radio = new QRadioButton("Windows 2000/XP|Windows 2000/XP", GroupBox1);
    Win32Radio->setObjectName("Win32Radio");
    Win32Radio->setGeometry(216, 24, 145, 17);

    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName("GroupBox2");
    GroupBox2->setGeometry(8, 72, kDesignedGroupWidth, 73);
    ax1pathlbl = new QLabel(GroupBox2);
    ax1pathlbl->setObjectName("ax1pathlbl");
    ax1pathlbl->move(8, 16);
    ax2pathlbl = new QLabel(GroupBox2);
    ax2pathlbl->setObjectName("ax2pathlbl");
    ax2pathlbl->move(8, 32);
    instpathlbl = new QLabel(GroupBox2);
    instpathlbl->setObjectName("instpathlbl");
    instpathlbl->move(8, 48);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "Install|インストール", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(8, 160, 113, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), "Uninstall|アンインストール", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(152, 160, 120, 25);
    BitBtn3 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel|キャンセル", this);
    BitBtn3->setObjectName("BitBtn3");
    BitBtn3->setGeometry(304, 160, 105, 25);
    ResultMemo_ = new QPlainTextEdit(this);
    ResultMemo_->setObjectName("ResultMemo");
    ResultMemo_->setReadOnly(true);
    ResultMemo_->hide();

    connect(Win16Radio, &QRadioButton::clicked, this, [this] { WinRadioClick(); });
    connect(Win32Radio, &QRadioButton::clicked, this, [this] { WinRadioClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

    platform::RunGuarded(this, [&] { FormCreate(languageIndex, programPath); });
}

void TMain::FormCreate(std::int32_t languageIndex, const std::filesystem::path& programPath) {
    InitLog(programPath);
    SetMLType(languageIndex);
    for (QWidget* control : std::initializer_list<QWidget*>{this, GroupBox1, Win16Radio, Win32Radio, BitBtn1,
                                                            BitBtn2, BitBtn3})
        TranslateCaption(control);
    FitOsChoices();
    (IsNtPlatform() ? Win32Radio : Win16Radio)->setChecked(true);
    UpdatePaths();
}

void TMain::FitOsChoices() {
    // The design places the choices for a narrower radio indicator than this toolkit draws: a caption that
    // would be cut gets its room, and the second choice moves right as far as the group allows.
    constexpr int kGap = 8;
    Win16Radio->resize(std::max(Win16Radio->width(), Win16Radio->sizeHint().width()), Win16Radio->height());
    const int right = GroupBox1->width() - kGap;
    const int width = std::max(Win32Radio->width(), Win32Radio->sizeHint().width());
    const int x = std::min(std::max(Win32Radio->x(), Win16Radio->geometry().right() + 1 + kGap), right - width);
    Win32Radio->setGeometry(x, Win32Radio->y(), width, Win32Radio->height());
}

void TMain::WinRadioClick() { UpdatePaths(); }

void TMain::UpdatePaths() {
    AxFolder1_ = NativeSeparators(Win16Radio->isChecked() ? "flvsplitter_FS_20060320\\Release\\"
                                                           : "flvsplitter_FS_20060320\\Release Unicode\\");
    AxFile1_ = "FLVSplitter.ax";
    AxFolder2_ = NativeSeparators("flvsplitter_FVD_20060503\\");
    AxFile2_ = "FLVSplitter_FVD_20060503.ax";
    InstallFolder_ = DefaultInstallFolder();

    const QString from = GetMLStr("inst from : |インストール元: ");
    ax1pathlbl->setText(from + AxFolder1_ + AxFile1_);
    ax2pathlbl->setText(from + AxFolder2_ + AxFile2_);
    instpathlbl->setText(GetMLStr("inst to : |インストール先: ") + InstallFolder_);
    for (QLabel* label : {ax1pathlbl, ax2pathlbl, instpathlbl}) label->adjustSize();
    FitPathLabels();
}

void TMain::FitPathLabels() {
    // The design gave the paths the room its own font needed; this toolkit's Japanese font is wider. Never
    // narrower than designed; the groups keep one right edge.
    constexpr int kGap = 8;
    int right = 0;
    for (QLabel* label : {ax1pathlbl, ax2pathlbl, instpathlbl}) right = std::max(right, label->geometry().right() + 1);
    const int groupWidth = std::max(kDesignedGroupWidth, right + kGap);
    GroupBox1->resize(groupWidth, GroupBox1->height());
    GroupBox2->resize(groupWidth, GroupBox2->height());
    setFixedSize(std::max(kDesignedWidth, GroupBox2->x() + groupWidth + (kDesignedWidth - 8 - kDesignedGroupWidth)),
                 height());
    ResultMemo_->setGeometry(8, kDesignedHeight, width() - 16, kResultHeight);
}

void TMain::BitBtn1Click() {
    bool finished = false;
    platform::RunGuarded(this, [&] { finished = Install(); });
    if (finished) close();
}

void TMain::BitBtn2Click() {
    bool finished = false;
    platform::RunGuarded(this, [&] { finished = Uninstall(); });
    if (finished) close();
}

void TMain::BitBtn3Click() { close(); }

bool TMain::Install() {
    BusyScope busy(*this);
    // A file that cannot be copied stops the job before it is registered; a command that cannot be started
    // stops it too, so the closing text never follows a registration that did not run.
    CopyWholeFile(AxFolder1_ + AxFile1_, InstallFolder_ + AxFile1_);
    if (!Register(RegisterCommand(AxFile1_))) return false;
    CopyWholeFile(AxFolder2_ + AxFile2_, InstallFolder_ + AxFile2_);
    if (!Register(RegisterCommand(AxFile2_))) return false;
    Tell(this, GetMLStr(kInstallDone));
    return true;
}

bool TMain::Uninstall() {
    BusyScope busy(*this);
    // Only the first file tells whether the filter is installed.
    if (!platform::FileExists(platform::PathFromQString(InstallFolder_ + AxFile1_))) {
        Tell(this, GetMLStr(kNotInstalled));
        return false;
    }
    // Cancel (or closing the box) declines.
    const auto answer = platform::Prompts().ShowMessage(
        this, {GetMLStr(kMayUninstall).toStdString(), {}, platform::MessageButtons::YesCancel,
               platform::MessageIcon::Warning});
    if (answer != platform::MessageResult::Yes) return false;

    // A file is deleted only after its unregistration has run: deleting a still registered filter would
    // leave the system pointing at a missing file.
    for (const QString& file : {AxFile1_, AxFile2_}) {
        if (!Register(UnregisterCommand(file))) return false;
        std::error_code ignored;  // a file that cannot be deleted stays, as regsvr32 has already unregistered it
        std::filesystem::remove(platform::PathFromQString(InstallFolder_ + file), ignored);
    }
    Tell(this, GetMLStr(kUninstallDone));
    return true;
}

bool TMain::Register(const QString& command) {
    const platform::ProcessRun run = RunCommand(InstallFolder_, command);
    if (!run.Started) return false;  // the user has been told
    if (run.Succeeded()) return true;
    // regsvr32's own box tells nothing where it did not run: the window shows what happened instead.
    const QString output = QString::fromUtf8(run.Output.data(), qsizetype(run.Output.size())).trimmed();
    const QString how =
        run.Exited ? GetMLStr(kExitStatus).arg(run.ExitStatus) : GetMLStr(kEndedBySignal).arg(run.Signal);
    ResultMemo_->setPlainText(GetMLStr(kCommandFailed).arg(command, how) +
                              (output.isEmpty() ? QString() : "\n" + output));
    ResultMemo_->show();
    setFixedSize(width(), kDesignedHeight + kResultHeight + 8);
    return false;
}

void TMain::reject() { BitBtn3Click(); }

void TMain::closeEvent(QCloseEvent* event) {
    if (busy_)
        event->ignore();
    else
        event->accept();
}

}  // namespace flvfilter_setup
