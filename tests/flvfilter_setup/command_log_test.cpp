// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/command_log.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "platform/shell/scripted_prompts.h"
#include "tests/flvfilter_setup/installer_test_support.h"
#include "tests/support/temp_dir.h"

namespace flvfilter_setup {
namespace {

using test::CaseName;
using test::NamedCase;
using test::ReadLines;
using test::ReadText;
using test::ScopedEnv;
using test::WriteScript;
using test::WriteText;

// A program path and the log name expected beside it.
struct LogNameCase : NamedCase {
    std::string program;
    std::string log;
};

class LogFileNameTest : public ::testing::TestWithParam<LogNameCase> {
protected:
    qvf::test::TempDir tmp_;
};

TEST_P(LogFileNameTest, ReplacesTheProgramsExtension) {
    InitLog(tmp_ / GetParam().program);
    // The log sits next to the program, its extension replaced by .log, or .log added when there
    // is none.
    EXPECT_EQ(LogFileName(), tmp_ / GetParam().log);
}

INSTANTIATE_TEST_SUITE_P(Table, LogFileNameTest,
                         ::testing::Values(LogNameCase{"NoExtension", "flvfilter_setup_ja", "flvfilter_setup_ja.log"},
                                           LogNameCase{"WithExtension", "flvfilter_setup.exe", "flvfilter_setup.log"}),
                         CaseName());

class CommandLog : public ::testing::Test {
protected:
    // Each test starts its own log in the temporary folder, with ComSpec unset for the test and
    // the prompts collected in prompts_.
    void SetUp() override { InitLog(tmp_ / "flvfilter_setup_en"); }

    qvf::test::TempDir tmp_;
    platform::ScriptedPrompts prompts_;
    ScopedEnv comSpec_{"ComSpec", std::nullopt};
};

TEST_F(CommandLog, InitLogStartsTheLogAfreshAndAppendLogAddsTheBytesAsGiven) {
    WriteText(tmp_ / "flvfilter_setup_en.log", "earlier run\r\n");
    InitLog(tmp_ / "flvfilter_setup_en");
    // InitLog empties a log left by an earlier run.
    EXPECT_FALSE(ReadText(LogFileName()));

    AppendLog("one\r\n");
    AppendLog("インストール\r\n");
    // Text is added as given, UTF-8 and CRLF unchanged.
    EXPECT_EQ(ReadText(LogFileName()), "one\r\nインストール\r\n");
}

TEST_F(CommandLog, UnwritableLogThrowsNamingTheFile) {
    // Naming a log in a missing folder does not fail by itself; the error comes at the first
    // append and names the .log path.
    InitLog(tmp_ / "missing folder" / "flvfilter_setup_en");
    try {
        AppendLog("x");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((tmp_ / "missing folder" / "flvfilter_setup_en.log").string()),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(CommandLog, RunsTheCommandThroughTheShellInTheFolderAndLogsThreeLines) {
    const auto folder = tmp_ / "system32";
    std::filesystem::create_directories(folder);
    // Quotes and spaces check that the command reaches the shell as written, and pwd -P records
    // the folder it ran in.
    const QString command = R"(printf '%s|' "a b" 'c"d' > "out file.txt"; pwd -P >> "out file.txt")";

    EXPECT_TRUE(RunCommand(QString::fromStdString(folder.string() + "/"), command).Succeeded());

    // The folder is compared in canonical form because pwd -P resolves links.
    EXPECT_EQ(ReadText(folder / "out file.txt"), "a b|c\"d|" + std::filesystem::canonical(folder).string() + "\n");
    // A successful command logs three lines: the folder as passed, the command and a blank line.
    EXPECT_EQ(ReadText(LogFileName()), folder.string() + "/\r\n" + command.toStdString() + "\r\n\r\n");
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(CommandLog, TheInterpreterNamedByComSpecGetsDashCAndTheCommandAsOneArgument) {
    const auto record = tmp_ / "interpreter.txt";
    WriteScript(tmp_ / "interpreter", "printf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    ScopedEnv comSpec("ComSpec", (tmp_ / "interpreter").string());

    EXPECT_TRUE(RunCommand(QString::fromStdString(tmp_.path().string()), R"(regsvr32 "FLVSplitter.ax")").Succeeded());

    // The interpreter receives exactly two arguments: -c and the whole command.
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{"-c", R"(regsvr32 "FLVSplitter.ax")"}));
}

struct StartFailureCase : NamedCase {
    std::string comSpec;  // empty: unset
    std::string folder;   // below the temporary folder
};

class CommandNotStarted : public CommandLog, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(CommandNotStarted, ShowsTheFailureAfterLoggingAndReturnsFalse) {
    const StartFailureCase& c = GetParam();
    ScopedEnv comSpec("ComSpec", c.comSpec.empty() ? std::nullopt : std::optional(c.comSpec));
    const std::string folder = (tmp_ / c.folder).string();

    // Either a missing interpreter or a missing folder keeps the command from starting.
    EXPECT_FALSE(RunCommand(QString::fromStdString(folder), "exit 0").Started);

    ASSERT_EQ(prompts_.shown().size(), 1u);
    EXPECT_EQ(prompts_.shown()[0].Text, "変換に失敗しました。");
    // The command is logged before the start fails, and exactly one message is shown.
    EXPECT_EQ(ReadText(LogFileName()), folder + "\r\nexit 0\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, CommandNotStarted,
                         ::testing::Values(StartFailureCase{"MissingInterpreter", "/nonexistent/cmd.exe", ""},
                                           StartFailureCase{"MissingFolder", "", "no such folder"}),
                         CaseName());

TEST_F(CommandLog, AFailedCommandReportsItsStatusAndOutputAndLogsThem) {
    const platform::ProcessRun run =
        RunCommand(QString::fromStdString(tmp_.path().string()), "echo to out; echo to err >&2; exit 3");

    EXPECT_TRUE(run.Started);
    EXPECT_FALSE(run.Succeeded());
    EXPECT_EQ(run.ExitStatus, 3);
    // Standard output and standard error come back together in the order written.
    EXPECT_EQ(run.Output, "to out\nto err\n");
    EXPECT_EQ(CommandEndText(run), "exit status 3");
    // A failed command adds the exit status and each output line with CRLF, then a blank line,
    // after the usual three lines; no message is shown for it.
    EXPECT_EQ(ReadText(LogFileName()), tmp_.path().string() + "\r\necho to out; echo to err >&2; exit 3\r\n\r\n" +
                                           "exit status 3\r\nto out\r\nto err\r\n\r\n");
    EXPECT_TRUE(prompts_.Messages().empty());
}

TEST_F(CommandLog, WindowMessagesAreProcessedWhileTheCommandRuns) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 20 ms timer runs while the command sleeps 0.45 s; at least two ticks show the event loop
    // kept running during the wait.
    timer.start(20);

    EXPECT_TRUE(RunCommand(QString::fromStdString(tmp_.path().string()), "sleep 0.45; echo done > done.txt").Succeeded());

    EXPECT_EQ(ReadText(tmp_ / "done.txt"), "done\n");  // returned only after the command had ended
    EXPECT_GE(ticks, 2);
}

}  // namespace
}  // namespace flvfilter_setup
