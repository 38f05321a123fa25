// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/main_win.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "apps/flvfilter_setup/split_ml.h"
#include "platform/shell/scripted_prompts.h"
#include "tests/flvfilter_setup/installer_test_support.h"
#include "tests/support/temp_dir.h"

namespace flvfilter_setup {
namespace {

using test::CaseName;
using test::NamedCase;

namespace fs = std::filesystem;
using test::ReadLines;
using test::ReadText;
using test::ScopedCurrentPath;
using test::ScopedEnv;
using test::WriteScript;
using test::WriteText;

// Each file gets distinct contents, so comparing an installed file shows which source was copied.
const char* const kUnicodeBuild = "FLVSplitter.ax, Unicode build";
const char* const kAnsiBuild = "FLVSplitter.ax, 95/98/ME build";
const char* const kFvdFile = "FLVSplitter_FVD_20060503.ax contents";

// What one build shows.
struct Language : NamedCase {
    // Passed to TMain to choose the build's texts; the rows below use 0 for English and 1 for
    // Japanese.
    std::int32_t index;
    const char* title;
    const char* osGroup;
    const char* win16;
    const char* win32;
    const char* install;
    const char* uninstall;
    const char* cancel;
    const char* from;
    const char* to;
    const char* installDone;
    const char* uninstallDone;
    const char* notInstalled;
    const char* mayUninstall;
};

// The row name becomes the test name suffix through CaseName, and the index chooses the build in
// Open.
const Language kEnglish{
    "English",
    0,
    "FLV Splitter (with On2VP6) easy reg/unreg tool",
    "Please specify OS used.",
    "Windows 95/98/ME (Unconfirmed)",
    "Windows 2000/XP",
    "Install",
    "Uninstall",
    "Cancel",
    "inst from : ",
    "inst to : ",
    "Install complited.",
    "Uninstall complited.",
    "FLV splitter is not installed.",
    "May I uninstall FLV splitter?",
};

const Language kJapanese{
    "Japanese",
    1,
    "On2VP6対応FLVスプリッター 簡易登録/解除ツール",
    "使用しているOSを指定してください。",
    "Windows 95/98/ME (未検証)",
    "Windows 2000/XP",
    "インストール",
    "アンインストール",
    "キャンセル",
    "インストール元: ",
    "インストール先: ",
    "「FLVSplitter.ax の DllRegisterServer は成功しました。」\r\n"
    "というメッセージが表示されたら登録完了です。\r\n"
    "これ以外のメッセージがでたときはWindowsを再起動してからもう一度インストールしてみたりするといいかもしれません。",
    "「FLVSplitter.ax の DllUnregisterServer は成功しました。」\r\n"
    "というメッセージが表示されたら解除完了です。\r\n"
    "これ以外のメッセージがでたときはWindowsを再起動してからもう一度アンインストールしてみたりするといいかもしれません。",
    "FLVSplitterはインストールされていません。",
    "FLVSplitterをアンインストールしてもよろしいですか？",
};

// A temporary Windows folder, the filter's distribution in the current folder, and a stand-in regsvr32 first
// on PATH that records its working folder, its arguments and whether the file it was given was there.
class InstallerWindow : public ::testing::Test {
protected:
    // The end request is cleared first, so TearDown sees only what this test caused. Both FS
    // builds and the FVD file are created so either OS choice can be copied. The current folder
    // moves into sources_ last, once it exists.
    void SetUp() override {
        ClearProgramEndRequest();
        fs::create_directories(system32_);
        fs::create_directories(tmp_ / "bin");
        fs::create_directories(sources_ / "flvsplitter_FS_20060320" / "Release Unicode");
        fs::create_directories(sources_ / "flvsplitter_FS_20060320" / "Release");
        fs::create_directories(sources_ / "flvsplitter_FVD_20060503");
        WriteText(sources_ / "flvsplitter_FS_20060320" / "Release Unicode" / "FLVSplitter.ax", kUnicodeBuild);
        WriteText(sources_ / "flvsplitter_FS_20060320" / "Release" / "FLVSplitter.ax", kAnsiBuild);
        WriteText(sources_ / "flvsplitter_FVD_20060503" / "FLVSplitter_FVD_20060503.ax", kFvdFile);
        WriteRegsvr32("");
        fs::current_path(sources_);
    }

    // A test fails if the window requested the program to end.
    void TearDown() override { EXPECT_FALSE(ProgramEndRequested()) << "a text without its two halves"; }

    // The script runs `before` first, so a test can make it fail or wait. The loop leaves the last
    // argument in $last. Each call appends one line: physical working folder|all arguments|whether
    // the last argument exists there. Example: a call from system32 with "/u FLVSplitter.ax" while
    // the file is still there records "<canonical system32>|/u FLVSplitter.ax|present".
    void WriteRegsvr32(const std::string& before) {
        WriteScript(tmp_ / "bin" / "regsvr32", before +
                                                   "for last in \"$@\"; do :; done\n"
                                                   "if [ -e \"$last\" ]; then state=present; else state=absent; fi\n"
                                                   "printf '%s|%s|%s\\n' \"$(pwd -P)\" \"$*\" \"$state\" >> '" +
                                                   record_.string() + "'\n");
    }

    // The window is shown because the tests check visibility and geometry. program_ is the program
    // path handed to the window; its log appears as program_ plus ".log", which Log() reads.
    std::unique_ptr<TMain> Open(std::int32_t language) {
        auto window = std::make_unique<TMain>(language, program_);
        window->show();
        return window;
    }

    // findChild searches all descendants by objectName, so controls inside group boxes are found
    // too.
    template <class T>
    static T* Child(TMain& window, const char* name) {
        T* child = window.findChild<T*>(name);
        if (!child) ADD_FAILURE() << "no control " << name;
        return child;
    }
    static QString Label(TMain& window, const char* name) { return Child<QLabel>(window, name)->text(); }
    static void Click(TMain& window, const char* name) { Child<QAbstractButton>(window, name)->click(); }

    // canonical matches the script's `pwd -P`, which resolves any symbolic links in the temporary
    // path.
    std::string Registration(const std::string& arguments) const {
        return fs::canonical(system32_).string() + "|" + arguments + "|present";
    }
    std::vector<std::string> Registrations() const { return ReadLines(record_); }
    void PlaceInstalled(const std::string& file, const std::string& contents) { WriteText(system32_ / file, contents); }
    std::optional<std::string> Installed(const std::string& file) const { return ReadText(system32_ / file); }
    // Built as SystemRoot plus "/system32/" with a trailing slash, matching how the window shows
    // the install folder.
    std::string InstallFolder() const { return (tmp_ / "windows").string() + "/system32/"; }
    std::optional<std::string> Log() const { return ReadText(tmp_ / "flvfilter_setup_test.log"); }

    // tmp_ is declared first, so the paths and environment members below can be built from it.
    // Members are destroyed in reverse order, so the current folder and the variables are put back
    // before the temporary folder goes.
    qvf::test::TempDir tmp_;
    const fs::path system32_ = tmp_ / "windows" / "system32";
    const fs::path sources_ = tmp_ / "setup";
    const fs::path record_ = tmp_ / "regsvr32.txt";
    const fs::path program_ = tmp_ / "flvfilter_setup_test";
    ScopedEnv systemRoot_{"SystemRoot", (tmp_ / "windows").string()};
    // bin comes first, so the recording regsvr32 is found before any other program of that name.
    ScopedEnv path_{"PATH", (tmp_ / "bin").string() + ":" + qgetenv("PATH").toStdString()};
    // Unset for every test; two tests set it to a missing program to make starting the command
    // fail.
    ScopedEnv comSpec_{"ComSpec", std::nullopt};
    ScopedCurrentPath currentFolder_{tmp_.path()};  // moved into sources_ once they exist
    // Records the message boxes the window shows; tests read them through Messages, Errors and
    // shown, and can queue an answer.
    platform::ScriptedPrompts prompts_;
};

class InstallerWindowIn : public InstallerWindow, public ::testing::WithParamInterface<Language> {};

TEST_P(InstallerWindowIn, ShowsTheBuildsCaptionsAndLabels) {
    const Language& lang = GetParam();
    auto window = Open(lang.index);

    // Group box and button names are checked by objectName, so renaming a control in the window
    // breaks these lookups.
    EXPECT_EQ(window->windowTitle(), lang.title);
    EXPECT_EQ(Child<QGroupBox>(*window, "GroupBox1")->title(), lang.osGroup);
    EXPECT_EQ(Child<QGroupBox>(*window, "GroupBox2")->title(), "");
    auto* win16 = Child<QRadioButton>(*window, "Win16Radio");
    auto* win32 = Child<QRadioButton>(*window, "Win32Radio");
    EXPECT_EQ(win16->text(), lang.win16);
    EXPECT_EQ(win32->text(), lang.win32);
    // Neither choice is cut off, and they neither overlap nor leave their group.
    EXPECT_GE(win16->width(), win16->sizeHint().width());
    EXPECT_GE(win32->width(), win32->sizeHint().width());
    EXPECT_LT(win16->geometry().right(), win32->x());
    EXPECT_LT(win32->geometry().right(), Child<QGroupBox>(*window, "GroupBox1")->width());
    EXPECT_EQ(Child<QPushButton>(*window, "BitBtn1")->text(), lang.install);
    EXPECT_EQ(Child<QPushButton>(*window, "BitBtn2")->text(), lang.uninstall);
    EXPECT_EQ(Child<QPushButton>(*window, "BitBtn3")->text(), lang.cancel);
    // The source labels are relative to the current folder, sources_, while the install label is
    // an absolute path.
    EXPECT_EQ(Label(*window, "ax1pathlbl"),
              QString(lang.from) + "flvsplitter_FS_20060320/Release Unicode/FLVSplitter.ax");
    EXPECT_EQ(Label(*window, "ax2pathlbl"), QString(lang.from) + "flvsplitter_FVD_20060503/FLVSplitter_FVD_20060503.ax");
    EXPECT_EQ(Label(*window, "instpathlbl"), QString(lang.to) + QString::fromStdString(InstallFolder()));
    EXPECT_TRUE(prompts_.Messages().empty());
    // Every path shows whole: no label is cut by its group, no group by the window.
    auto* group = Child<QGroupBox>(*window, "GroupBox2");
    for (const char* name : {"ax1pathlbl", "ax2pathlbl", "instpathlbl"}) {
        auto* label = Child<QLabel>(*window, name);
        EXPECT_GE(label->width(), label->sizeHint().width()) << name;
        EXPECT_LT(label->geometry().right(), group->width()) << name;
    }
    EXPECT_LE(group->geometry().right(), window->width());
}

TEST_P(InstallerWindowIn, InstallCopiesAndRegistersBothFilesInTheSystemFolder) {
    // The expected log below lacks this earlier line, so each run rewrites the log rather than
    // appending.
    WriteText(program_.string() + ".log", "an earlier run\r\n");
    auto window = Open(GetParam().index);

    Click(*window, "BitBtn1");

    EXPECT_EQ(Installed("FLVSplitter.ax"), kUnicodeBuild);
    EXPECT_EQ(Installed("FLVSplitter_FVD_20060503.ax"), kFvdFile);
    // Each file was registered from system32 under its bare name and already existed there, so it
    // was copied before regsvr32 ran.
    EXPECT_EQ(Registrations(), (std::vector<std::string>{Registration("FLVSplitter.ax"),
                                                         Registration("FLVSplitter_FVD_20060503.ax")}));
    const std::string folder = InstallFolder();
    // For each command the log holds the folder, the command and an empty line. A failure adds the
    // exit status and the output after that line.
    EXPECT_EQ(Log(), folder + "\r\nregsvr32 \"FLVSplitter.ax\"\r\n\r\n" + folder +
                         "\r\nregsvr32 \"FLVSplitter_FVD_20060503.ax\"\r\n\r\n");
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{GetParam().installDone});
    EXPECT_FALSE(window->isVisible());
}

TEST_P(InstallerWindowIn, UninstallUnregistersEachFileBeforeDeletingIt) {
    PlaceInstalled("FLVSplitter.ax", kUnicodeBuild);
    PlaceInstalled("FLVSplitter_FVD_20060503.ax", kFvdFile);
    auto window = Open(GetParam().index);

    Click(*window, "BitBtn2");

    // "present" on each unregistration shows that it ran while the file still existed, so deletion
    // comes after it.
    EXPECT_EQ(Registrations(), (std::vector<std::string>{Registration("/u FLVSplitter.ax"),
                                                         Registration("/u FLVSplitter_FVD_20060503.ax")}));
    EXPECT_FALSE(Installed("FLVSplitter.ax"));
    EXPECT_FALSE(Installed("FLVSplitter_FVD_20060503.ax"));
    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{GetParam().mayUninstall, GetParam().uninstallDone}));
    ASSERT_FALSE(prompts_.shown().empty());
    // The confirmation question is shown with an empty caption.
    EXPECT_EQ(prompts_.shown()[0].Caption, "");
    EXPECT_FALSE(window->isVisible());
}

TEST_P(InstallerWindowIn, UninstallWithoutTheFirstFileOnlySaysItIsNotInstalled) {
    // Only the first file's presence is checked: without it nothing is unregistered or deleted,
    // the second file stays, and the window stays open.
    PlaceInstalled("FLVSplitter_FVD_20060503.ax", kFvdFile);
    auto window = Open(GetParam().index);

    Click(*window, "BitBtn2");

    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{GetParam().notInstalled});
    EXPECT_TRUE(Registrations().empty());
    EXPECT_EQ(Installed("FLVSplitter_FVD_20060503.ax"), kFvdFile);
    EXPECT_TRUE(window->isVisible());
}

TEST_P(InstallerWindowIn, AFailedRegistrationStopsTheInstallAndShowsItsStatusAndOutputInTheWindow) {
    // The prefix writes to stderr and exits with 3, so the test sees how the window reports a
    // failed command's status and output.
    WriteRegsvr32("echo \"regsvr32: cannot load $1\" >&2\nexit 3\n");
    auto window = Open(GetParam().index);
    auto* memo = window->ResultMemo();
    // The memo is hidden until a command fails.
    EXPECT_FALSE(memo->isVisible());
    const QSize before = window->size();

    Click(*window, "BitBtn1");

    // No closing text that points at a success box which never came; the second file is not copied.
    EXPECT_TRUE(prompts_.Messages().empty());
    EXPECT_EQ(Installed("FLVSplitter.ax"), kUnicodeBuild);
    EXPECT_FALSE(Installed("FLVSplitter_FVD_20060503.ax"));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(memo->isVisible());
    EXPECT_TRUE(memo->isReadOnly());
    const std::string status = GetParam().index == 0 ? "regsvr32 \"FLVSplitter.ax\" failed (exit status 3)."
                                                     : "regsvr32 \"FLVSplitter.ax\" が失敗しました (終了ステータス 3)。";
    // The memo holds the status line, then the command's output; the output's final line end does
    // not appear.
    EXPECT_EQ(memo->toPlainText().toStdString(), status + "\nregsvr32: cannot load FLVSplitter.ax");
    // The window grows to hold it below the buttons, whole.
    EXPECT_EQ(window->width(), before.width());
    EXPECT_GT(window->height(), before.height());
    EXPECT_GT(memo->y(), Child<QPushButton>(*window, "BitBtn1")->geometry().bottom());
    EXPECT_LE(memo->geometry().bottom(), window->height());
    // The log holds the status and the output after the command.
    const std::string folder = InstallFolder();
    EXPECT_EQ(Log(), folder + "\r\nregsvr32 \"FLVSplitter.ax\"\r\n\r\nexit status 3\r\n"
                              "regsvr32: cannot load FLVSplitter.ax\r\n\r\n");
    // The buttons are usable again.
    EXPECT_TRUE(Child<QPushButton>(*window, "BitBtn1")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Builds, InstallerWindowIn, ::testing::Values(kEnglish, kJapanese),
                         CaseName());

// SystemRoot and WINEPREFIX are unset and HOME points into the temporary folder, so there are
// three steps. First, without ~/.wine, the current folder sources_ is used. Next, once HOME's Wine
// system32 exists, it is used. Last, WINEPREFIX takes precedence over HOME, and installing writes
// there.
TEST_F(InstallerWindow, WithoutSystemRootTheInstallFolderIsWinesOrElseTheCurrentFolder) {
    ScopedEnv noSystemRoot("SystemRoot", std::nullopt);
    ScopedEnv home("HOME", (tmp_ / "home").string());
    ScopedEnv noPrefix("WINEPREFIX", std::nullopt);
    fs::create_directories(tmp_ / "home");
    {
        // No Wine: the current folder, where the filter's distribution lies.
        auto window = Open(0);
        EXPECT_EQ(Label(*window, "instpathlbl").toStdString(), "inst to : " + sources_.string() + "/");
        // The current folder is shown with a trailing slash, and the window's folder must exist as
        // a directory.
        EXPECT_TRUE(fs::is_directory(window->InstallFolder().toStdString()));
    }
    const fs::path homeWine = tmp_ / "home" / ".wine" / "drive_c" / "windows" / "system32";
    fs::create_directories(homeWine);
    {
        auto window = Open(1);
        EXPECT_EQ(Label(*window, "instpathlbl").toStdString(), "インストール先: " + homeWine.string() + "/");
    }
    const fs::path prefixWine = tmp_ / "prefix" / "drive_c" / "windows" / "system32";
    fs::create_directories(prefixWine);
    ScopedEnv prefix("WINEPREFIX", (tmp_ / "prefix").string());
    {
        auto window = Open(0);
        EXPECT_EQ(window->InstallFolder().toStdString(), prefixWine.string() + "/");
        Click(*window, "BitBtn1");
        EXPECT_EQ(ReadText(prefixWine / "FLVSplitter.ax"), kUnicodeBuild);
    }
}

TEST_F(InstallerWindow, OsChoiceSelectsTheBuildShownAndInstalled) {
    PlaceInstalled("FLVSplitter.ax", "an older copy");
    auto window = Open(0);
    auto* win16 = Child<QRadioButton>(*window, "Win16Radio");
    auto* win32 = Child<QRadioButton>(*window, "Win32Radio");
    // Windows 2000/XP is the initial choice, so the Unicode build is used unless the user picks
    // the other one.
    ASSERT_TRUE(win32->isChecked());
    const QString second = Label(*window, "ax2pathlbl");

    // Only the first file depends on the OS choice; the FVD file's label stays the same through
    // both switches.
    win16->click();
    EXPECT_EQ(Label(*window, "ax1pathlbl"), "inst from : flvsplitter_FS_20060320/Release/FLVSplitter.ax");
    EXPECT_EQ(Label(*window, "ax2pathlbl"), second);
    win32->click();
    EXPECT_EQ(Label(*window, "ax1pathlbl"), "inst from : flvsplitter_FS_20060320/Release Unicode/FLVSplitter.ax");
    EXPECT_EQ(Label(*window, "ax2pathlbl"), second);

    win16->click();
    Click(*window, "BitBtn1");
    EXPECT_EQ(Installed("FLVSplitter.ax"), kAnsiBuild);  // replaces what was there
}

TEST_F(InstallerWindow, DecliningTheQuestionChangesNothing) {
    PlaceInstalled("FLVSplitter.ax", kUnicodeBuild);
    PlaceInstalled("FLVSplitter_FVD_20060503.ax", kFvdFile);
    // Cancel answers the uninstall question: it is the only prompt, and no command runs or log
    // file is written.
    prompts_.QueueMessageResult(platform::MessageResult::Cancel);
    auto window = Open(0);

    Click(*window, "BitBtn2");

    ASSERT_EQ(prompts_.shown().size(), 1u);
    EXPECT_EQ(prompts_.shown()[0].Text, kEnglish.mayUninstall);
    EXPECT_TRUE(Registrations().empty());
    EXPECT_FALSE(Log());
    EXPECT_EQ(Installed("FLVSplitter.ax"), kUnicodeBuild);
    EXPECT_EQ(Installed("FLVSplitter_FVD_20060503.ax"), kFvdFile);
    EXPECT_TRUE(window->isVisible());
}

// One row per way a copy can fail; the folders listed are removed before the window opens.
struct CopyFailure : NamedCase {
    std::vector<fs::path> removed;  // below the temporary folder
    std::string failedFile;    // as named in the message
    size_t registrations;      // that ran before the failure
    bool firstFileInstalled;
};

class InstallStopsAtCopyFailure : public InstallerWindow, public ::testing::WithParamInterface<CopyFailure> {};

TEST_P(InstallStopsAtCopyFailure, ShowsTheFileAndReasonAndRunsNothingAfter) {
    const CopyFailure& c = GetParam();
    for (const fs::path& folder : c.removed) fs::remove_all(tmp_ / folder);
    auto window = Open(0);

    Click(*window, "BitBtn1");

    const auto errors = prompts_.Errors();
    // Exactly one message is shown, and it is an error naming the file and the system's reason.
    ASSERT_EQ(prompts_.Messages().size(), 1u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.failedFile), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("No such file or directory"), std::string::npos) << errors[0];
    EXPECT_EQ(Registrations().size(), c.registrations);
    EXPECT_EQ(Installed("FLVSplitter.ax").has_value(), c.firstFileInstalled);
    EXPECT_FALSE(Installed("FLVSplitter_FVD_20060503.ax"));
    EXPECT_TRUE(window->isVisible());
}

// Missing source folders fail the first copy, so nothing is registered. A missing FVD folder lets
// the first file be copied and registered once before the second copy fails. A missing system32
// fails the first copy at its destination.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallStopsAtCopyFailure,
    ::testing::Values(
        CopyFailure{"SourceFoldersMissing",
                    {"setup/flvsplitter_FS_20060320", "setup/flvsplitter_FVD_20060503"},
                    "flvsplitter_FS_20060320/Release Unicode/FLVSplitter.ax",
                    0,
                    false},
        CopyFailure{"SecondSourceMissing",
                    {"setup/flvsplitter_FVD_20060503"},
                    "flvsplitter_FVD_20060503/FLVSplitter_FVD_20060503.ax",
                    1,
                    true},
        CopyFailure{"SystemFolderMissing", {"windows/system32"}, "system32/FLVSplitter.ax", 0, false}),
    CaseName());

TEST_F(InstallerWindow, InterpreterThatCannotStartStopsTheInstallWithoutTheClosingText) {
    // A missing program in ComSpec makes starting the command fail. The expected message is a
    // fixed text that does not change with the build.
    ScopedEnv comSpec("ComSpec", "/nonexistent/cmd.exe");
    auto window = Open(0);

    Click(*window, "BitBtn1");

    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"変換に失敗しました。"});
    EXPECT_FALSE(Installed("FLVSplitter_FVD_20060503.ax"));
    EXPECT_TRUE(window->isVisible());
}

// The install folder keeps both files when unregistration could not start, so deleting depends on
// the command having run.
TEST_F(InstallerWindow, InterpreterThatCannotStartKeepsTheRegisteredFile) {
    ScopedEnv comSpec("ComSpec", "/nonexistent/cmd.exe");
    PlaceInstalled("FLVSplitter.ax", kUnicodeBuild);
    PlaceInstalled("FLVSplitter_FVD_20060503.ax", kFvdFile);
    auto window = Open(0);

    Click(*window, "BitBtn2");

    EXPECT_EQ(prompts_.Messages(), (std::vector<std::string>{kEnglish.mayUninstall, "変換に失敗しました。"}));
    EXPECT_EQ(Installed("FLVSplitter.ax"), kUnicodeBuild);
    EXPECT_EQ(Installed("FLVSplitter_FVD_20060503.ax"), kFvdFile);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(InstallerWindow, WhileACommandRunsNoOtherJobCanStartNorTheWindowClose) {
    // Each regsvr32 call waits 0.3 s, so the 100 ms timer fires during the first call. It can fire
    // only because the click's handler processes events while waiting; `checked` proves it did.
    WriteRegsvr32("sleep 0.3\n");
    auto window = Open(0);
    bool checked = false;
    QTimer::singleShot(100, window.get(), [&] {
        checked = true;
        for (const char* name : {"BitBtn1", "BitBtn2", "BitBtn3", "GroupBox1"})
            EXPECT_FALSE(Child<QWidget>(*window, name)->isEnabled()) << name;
        // close() while a command runs is refused; the window stays visible until the install
        // ends.
        window->close();
        EXPECT_TRUE(window->isVisible());
    });

    Click(*window, "BitBtn1");

    EXPECT_TRUE(checked);
    EXPECT_EQ(Registrations().size(), 2u);
    EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{kEnglish.installDone});
    EXPECT_FALSE(window->isVisible());
}

struct Key : NamedCase {
    Qt::Key key;
    size_t registrations;
};

class InstallerKeys : public InstallerWindow, public ::testing::WithParamInterface<Key> {};

TEST_P(InstallerKeys, EnterInstallsAndEscapeCancels) {
    const Key& k = GetParam();
    auto window = Open(0);

    // Return presses Install, registering both files; Escape cancels with none. Either way the
    // window is hidden.
    QTest::keyClick(window.get(), k.key);

    EXPECT_EQ(Registrations().size(), k.registrations);
    EXPECT_FALSE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, InstallerKeys,
                         ::testing::Values(Key{"Enter", Qt::Key_Return, 2}, Key{"Escape", Qt::Key_Escape, 0}),
                         CaseName());

}  // namespace
}  // namespace flvfilter_setup
