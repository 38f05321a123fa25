// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <chrono>

#include "platform/process/command_runner.h"
#include "platform/process/environment.h"
#include "tests/flvfilter_setup/installer_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using flvfilter_setup::test::CaseName;
using flvfilter_setup::test::NamedCase;
using flvfilter_setup::test::ReadLines;
using flvfilter_setup::test::ScopedEnv;
using namespace std::chrono_literals;

// countSteps_ is passed as RunAndWait's step callback, and steps_ counts how often it was called.
class RunAndWaitTest : public ::testing::Test {
protected:
    qvf::test::TempDir tmp_;
    int steps_ = 0;
    std::function<void()> countSteps_ = [this] { ++steps_; };
};

TEST_F(RunAndWaitTest, PassesEachArgumentVerbatimInTheWorkingFolderWithTheCallersEnvironment) {
    ScopedEnv mark("QVF_PROCESS_TEST_MARK", "inherited value");
    const auto folder = tmp_ / "work folder";
    std::filesystem::create_directories(folder);

    // With `sh -c script sh args`, "sh" becomes $0 and the rest become $@. Each argument is
    // printed on its own line, so "a b", "", "*" and "\"q\"" coming back unchanged shows no
    // splitting, dropping, globbing or quote handling. The last two lines check the inherited
    // variable and the working folder.
    const ProcessRun run = RunAndWait(
        {"/bin/sh",
         {"-c", R"sh(printf '%s\n' "$@" "$QVF_PROCESS_TEST_MARK" "$(pwd -P)" > out.txt)sh", "sh", "a b", "", "*", "\"q\""},
         folder},
        100ms, countSteps_);

    ASSERT_TRUE(run.Started) << run.Error;
    EXPECT_EQ(ReadLines(folder / "out.txt"),
              (std::vector<std::string>{"a b", "", "*", "\"q\"", "inherited value",
                                        std::filesystem::canonical(folder).string()}));
}

// A 0.35 s command polled every 50 ms gives several unfinished steps; 3 is a lower bound that
// tolerates slow machines.
TEST_F(RunAndWaitTest, WaitsForTheEndCallingBackAfterEveryUnfinishedStep) {
    const auto start = std::chrono::steady_clock::now();
    const ProcessRun run = RunAndWait({"/bin/sh", {"-c", "sleep 0.35; echo done > done.txt"}, tmp_.path()}, 50ms,
                                      countSteps_);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(run.Started) << run.Error;
    EXPECT_EQ(ReadLines(tmp_ / "done.txt"), std::vector<std::string>{"done"});
    EXPECT_GE(elapsed, 350ms);
    EXPECT_GE(steps_, 3);
}

TEST_F(RunAndWaitTest, CollectsTheOutputAndTheExitStatus) {
    // stdout and stderr arrive in one Output string, in the order written: "a\n" then "b\n". A
    // nonzero status is not Succeeded.
    ProcessRun run = RunAndWait({"/bin/sh", {"-c", "printf 'a\\n'; printf 'b\\n' >&2; exit 7"}, tmp_.path()}, 50ms, countSteps_);
    ASSERT_TRUE(run.Started) << run.Error;
    EXPECT_TRUE(run.Exited);
    EXPECT_EQ(run.ExitStatus, 7);
    EXPECT_EQ(run.Output, "a\nb\n");
    EXPECT_FALSE(run.Succeeded());

    run = RunAndWait({"/bin/sh", {"-c", "true"}, tmp_.path()}, 50ms, countSteps_);
    EXPECT_TRUE(run.Succeeded());
    EXPECT_EQ(run.Output, "");

    // More than a pipe holds is read while the program runs (it would block otherwise), and kept up to a limit.
    run = RunAndWait({"/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, tmp_.path()}, 50ms, countSteps_);
    EXPECT_TRUE(run.Succeeded());
    EXPECT_EQ(run.Output, std::string(kMaxProcessOutput, 'x'));

    // A program killed by a signal has Exited false and the signal's number in Signal.
    run = RunAndWait({"/bin/sh", {"-c", "kill -9 $$"}, tmp_.path()}, 50ms, countSteps_);
    EXPECT_FALSE(run.Exited);
    EXPECT_EQ(run.Signal, 9);
}

struct StartFailure : NamedCase {
    std::filesystem::path program;
    std::string folder;  // below the temporary folder
};

class RunAndWaitFailure : public RunAndWaitTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(RunAndWaitFailure, ReportsWhyTheProgramDidNotStart) {
    const StartFailure& c = GetParam();
    // An empty folder means tmp_ itself. A failed start names the program and the system's reason,
    // and the step callback is never called.
    const ProcessRun run = RunAndWait({c.program, {"-c", "exit 0"}, tmp_ / c.folder}, 100ms, countSteps_);

    EXPECT_FALSE(run.Started);
    EXPECT_NE(run.Error.find(c.program.string()), std::string::npos) << run.Error;
    EXPECT_NE(run.Error.find("No such file or directory"), std::string::npos) << run.Error;
    EXPECT_EQ(steps_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunAndWaitFailure,
    ::testing::Values(StartFailure{"MissingProgram", "/nonexistent/interpreter", ""},
                      StartFailure{"ProgramNotOnPath", "qvf-no-such-interpreter", ""},
                      StartFailure{"MissingWorkingFolder", "/bin/sh", "no such folder"}),
    CaseName());

struct ExpandCase : NamedCase {
    std::string text;
    std::string expected;
};

// Each case runs with two names set, one containing a space, and one name guaranteed unset.
class ExpandEnvironment : public ::testing::TestWithParam<ExpandCase> {
protected:
    ScopedEnv root_{"QVF_EXPAND_ROOT", "/sys root"};
    ScopedEnv sub_{"QVF_EXPAND_SUB", "sub"};
    ScopedEnv unset_{"QVF_EXPAND_UNSET", std::nullopt};
};

TEST_P(ExpandEnvironment, ExpandsSetNamesAndKeepsTheRestAsWritten) {
    EXPECT_EQ(ExpandEnvironmentText(GetParam().text), GetParam().expected);
}

// Only set names between a pair of percent signs are replaced. An unset name, an empty name ("%%")
// or an unclosed "%" stays as written, and text around and between names is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpandEnvironment,
    ::testing::Values(ExpandCase{"SetName", "%QVF_EXPAND_ROOT%/system32/", "/sys root/system32/"},
                      ExpandCase{"UnsetNameStays", "%QVF_EXPAND_UNSET%/system32/", "%QVF_EXPAND_UNSET%/system32/"},
                      ExpandCase{"Adjacent", "%QVF_EXPAND_ROOT%%QVF_EXPAND_SUB%", "/sys rootsub"},
                      ExpandCase{"UnsetBeforeSet", "a%QVF_EXPAND_UNSET%b%QVF_EXPAND_SUB%c",
                                 "a%QVF_EXPAND_UNSET%bsubc"},
                      ExpandCase{"EmptyName", "100%% sure", "100%% sure"},
                      ExpandCase{"UnclosedPercent", "50% of %QVF_EXPAND_SUB", "50% of %QVF_EXPAND_SUB"},
                      ExpandCase{"NoPercent", "plain", "plain"}),
    CaseName());

}  // namespace
}  // namespace platform
