// SPDX-License-Identifier: GPL-2.0-or-later
// The qvfinfo window driven as the user meets it: the file from the first argument or the open dialog, the
// report in the memo, and the ways the opening can end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <memory>

#include "apps/qvfinfo/main_win.h"
#include "container/info_report.h"
#include "platform/shell/scripted_prompts.h"
#include "tests/qvfsplit/tool_test_support.h"
#include "tests/support/file_drops.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;
using qvfinfo::TMain;
using Kind = platform::ScriptedPrompts::Shown::Kind;

// The memo's lines, as a Windows memo counts them (a last line break starts no line).
std::vector<std::string> MemoLines(const TMain& window) {
    QStringList lines = window.InfoMemo->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    std::vector<std::string> out;
    for (const QString& line : lines) out.push_back(line.toStdString());
    return out;
}

std::vector<std::string> ReportLines(const std::string& report) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(report.substr(start, end - start));
    }
    if (start < report.size()) lines.push_back(report.substr(start));
    return lines;
}

enum class Argument { Qvf2Movie, Qvf0Movie, Missing, None, NotQvf, Truncated };

struct OpeningCase {
    const char* Name;
    Argument Given;
    std::optional<Argument> Chosen;  // the dialog's answer; nothing = the user cancels
    int Dialogs;                     // open dialogs expected
    std::optional<Argument> Shown;   // the file whose report the memo shows; nothing = the memo keeps its text
    bool ErrorBox;
    bool Ends;
};
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.Name; }

class QvfInfoOpening : public ::testing::TestWithParam<OpeningCase> {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        MovieSpec spec;
        spec.Options.Magic = kMagicQvf2;
        spec.Options.Height = 16;
        spec.FrameCount = 3;
        MakeTestMovie(dir / "clip.qvf", spec);
        spec.Options.Magic = kMagicQvf0;
        MakeTestMovie(dir / "old.qvf", spec);
        WriteWholeFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
        WriteWholeFile(dir / "cut.qvf", {'Q', 'V', 'F', '2', 40, 0, 0, 0, 1, 0});
    }

    fs::path PathOf(Argument a) const {
        switch (a) {
            case Argument::Qvf2Movie: return dir / "clip.qvf";
            case Argument::Qvf0Movie: return dir / "old.qvf";
            case Argument::Missing: return dir / "missing.qvf";
            case Argument::None: return {};
            case Argument::NotQvf: return dir / "notes.txt";
            case Argument::Truncated: return dir / "cut.qvf";
        }
        return {};
    }

    TempDir dir;
    platform::ScriptedPrompts prompts;
};

TEST_P(QvfInfoOpening, ShowsTheReportOrEndsAsTheFileDecides) {
    const OpeningCase& c = GetParam();
    if (c.Chosen) prompts.QueueFile(PathOf(*c.Chosen));
    TMain window(PathOf(c.Given));
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.OpeningDone(); }));

    EXPECT_EQ(window.windowTitle().toStdString(), "qvfinfo.exe for QVF0/1/2");
    ASSERT_EQ(prompts.CountOf(Kind::OpenDialog), c.Dialogs);
    if (c.Dialogs > 0) {
        EXPECT_EQ(prompts.shown()[0].Text, "QV-Film File (*.qvf)|*.qvf");
        EXPECT_EQ(prompts.shown()[0].DefaultExtension, "qvf");
    }
    EXPECT_EQ(window.EndRequested(), c.Ends);
    EXPECT_EQ(window.isVisible(), !c.Ends);
    if (c.Shown) {
        EXPECT_EQ(MemoLines(window), ReportLines(BuildQvfInfoText(PathOf(*c.Shown))));
    } else {
        EXPECT_EQ(window.InfoMemo->toPlainText().toStdString(), "InfoMemo");
    }
    if (c.ErrorBox) {
        ASSERT_EQ(prompts.Errors().size(), 1u);
        EXPECT_NE(prompts.Errors()[0].find(PathOf(c.Given).string()), std::string::npos) << prompts.Errors()[0];
        EXPECT_NE(prompts.Errors()[0].find("byte offset"), std::string::npos) << prompts.Errors()[0];
    } else {
        EXPECT_TRUE(prompts.Messages().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvfInfoOpening,
    ::testing::Values(OpeningCase{"ArgumentNamesAQvfFile", Argument::Qvf2Movie, {}, 0, Argument::Qvf2Movie, false, false},
                      OpeningCase{"MissingArgumentThenChosenFile", Argument::Missing, Argument::Qvf0Movie, 1,
                                  Argument::Qvf0Movie, false, false},
                      OpeningCase{"NoArgumentThenChosenFile", Argument::None, Argument::Qvf2Movie, 1,
                                  Argument::Qvf2Movie, false, false},
                      OpeningCase{"NoArgumentDialogCancelled", Argument::None, {}, 1, {}, false, true},
                      OpeningCase{"MissingArgumentDialogCancelled", Argument::Missing, {}, 1, {}, false, true},
                      OpeningCase{"NotAQvfFile", Argument::NotQvf, {}, 0, Argument::NotQvf, false, false},
                      OpeningCase{"TruncatedHeader", Argument::Truncated, {}, 0, {}, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Opens a window on a movie made from `spec` and runs `check` on it once the report is shown.
void WithReportOf(const MovieSpec& spec, const std::function<void(TMain&)>& check) {
    EnsureApplication();
    TempDir dir;
    MakeTestMovie(dir / "clip.qvf", spec);
    platform::ScriptedPrompts prompts;
    TMain window(dir / "clip.qvf");
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.OpeningDone(); }));
    QCoreApplication::processEvents();
    check(window);
}

TEST(QvfInfoReport, Qvf2FileShowsTwentyFourLinesWithItsHeaderId) {
    MovieSpec spec;
    spec.Options.Magic = kMagicQvf2;
    spec.FrameCount = 2;
    WithReportOf(spec, [](TMain& window) {
        const auto lines = MemoLines(window);
        ASSERT_EQ(lines.size(), 24u);
        EXPECT_EQ(lines[0], "QVFFilename=clip.qvf");
        EXPECT_EQ(lines[3], "HeaderID:QVF2");
    });
}

// Every line of the report shows when the window opens at its designed outer size, none hidden below the
// memo's edge; a zero byte of an id shows as a space.
TEST(QvfInfoReport, AllTwentyFourLinesShowAtTheDesignedSize) {
    MovieSpec spec;
    spec.Options.AudioId = 0x00430041;  // the bytes 41 00 43 00
    spec.FrameCount = 2;
    WithReportOf(spec, [](TMain& window) {
        const auto lines = MemoLines(window);
        ASSERT_EQ(lines.size(), 24u);
        EXPECT_EQ(lines[15], "HeaderID:A C ");
        EXPECT_EQ(lines[23].rfind("FPS=", 0), 0u);
        // The FPS line lies wholly inside the memo's view, which has not been scrolled.
        QTextCursor fps(window.InfoMemo->document()->findBlockByNumber(23));
        fps.movePosition(QTextCursor::EndOfBlock);
        const QRect last = window.InfoMemo->cursorRect(fps);
        EXPECT_EQ(window.InfoMemo->verticalScrollBar()->value(), 0);
        EXPECT_GE(last.top(), 0);
        EXPECT_LE(last.bottom(), window.InfoMemo->viewport()->height()) << "the FPS line is cut off";
        EXPECT_EQ(window.frameGeometry().size(), QSize(470, 489));
    });
}

TEST(QvfInfoReport, FileThatIsNotQvfShowsOneLine) {
    EnsureApplication();
    TempDir dir;
    WriteWholeFile(dir / "a.qvf", {'Q', 'V', 'F', '9', 0, 0, 0, 0});
    platform::ScriptedPrompts prompts;
    TMain window(dir / "a.qvf");
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.OpeningDone(); }));
    EXPECT_EQ(window.InfoMemo->toPlainText().toStdString(), "Error. no QVF file.");
}

// A movie dropped on the window is shown as if the program had been started with it; a drag of anything
// but one existing file is refused.
TEST(QvfInfoDrop, ADroppedMovieReplacesTheReport) {
    EnsureApplication();
    TempDir dir;
    MovieSpec spec;
    spec.Options.Magic = kMagicQvf2;
    spec.FrameCount = 3;
    MakeTestMovie(dir / "clip.qvf", spec);
    spec.Options.Magic = kMagicQvf0;
    spec.FrameCount = 7;
    MakeTestMovie(dir / "old.qvf", spec);
    platform::ScriptedPrompts prompts;
    TMain window(dir / "clip.qvf");
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.OpeningDone(); }));

    EXPECT_FALSE(DragOver(&window, {dir / "missing.qvf"}));
    EXPECT_FALSE(DragOver(&window, {dir / "clip.qvf", dir / "old.qvf"}));
    EXPECT_FALSE(DragOver(&window, {dir.path()}));
    ASSERT_TRUE(DropOn(&window, {dir / "old.qvf"}));
    ASSERT_TRUE(WaitUntil([&] { return MemoLines(window) == ReportLines(BuildQvfInfoText(dir / "old.qvf")); }));
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace qvf::test
