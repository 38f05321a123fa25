// SPDX-License-Identifier: GPL-2.0-or-later
// --help and --version of the window programs, answered before any window exists.

#include <gtest/gtest.h>

#include "platform/shell/program_options.h"
#include "platform/version/suite_version.h"

namespace {

// Each case feeds AnswerInfoOption one command line: a status means the program prints its answer
// and ends with that status, and no status means it goes on to start and prints nothing.
TEST(AnswerInfoOption, HelpAndVersionEndTheProgramEverythingElseStartsIt) {
    struct Case {
        std::vector<std::string> Args;
        std::optional<int> Status;
        std::string Printed;  // the start of it
    };
    const Case cases[] = {
        {{"qvfshow", "--help"}, 0, "usage: qvfshow [FILE.qvf]\nPlays.\n\n  -h, --help"},
        {{"qvfshow", "-h", "x.qvf"}, 0, "usage: qvfshow [FILE.qvf]"},
        {{"qvfshow", "--version"}, 0, "qvfshow (QVF suite) " + platform::SuiteVersion() + "\n"},
        {{"qvfshow", "movie.qvf"}, std::nullopt, ""},
        {{"qvfshow", "movie.qvf", "--help"}, std::nullopt, ""},  // a file name comes first
        {{"qvfshow"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        std::vector<std::string> args = c.Args;
        // argv points into this mutable copy because c.Args is const, and ends with nullptr as a
        // real argv does.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const auto status = platform::AnswerInfoOption(int(args.size()), argv.data(), "qvfshow", "usage: qvfshow [FILE.qvf]\nPlays.");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.Status) << c.Args.back();
        EXPECT_EQ(printed.rfind(c.Printed, 0), 0u) << printed;
        if (!c.Status) EXPECT_EQ(printed, "");
    }
    // The version the suite reports begins with the project version the build passes in as
    // QVF_EXPECTED_PROJECT_VERSION.
    EXPECT_EQ(platform::SuiteVersion().rfind(QVF_EXPECTED_PROJECT_VERSION, 0), 0u) << platform::SuiteVersion();
}

}  // namespace
