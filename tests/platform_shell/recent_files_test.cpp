// SPDX-License-Identifier: GPL-2.0-or-later
// The list of recently opened files: latest first, each once, at most eight, only files that still exist.

#include <gtest/gtest.h>

#include "platform/shell/recent_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(RecentFiles, LatestFirstEachOnceAtMostEightOnlyExistingOnes) {
    qvf::test::TempDir dir;
    const fs::path list = dir / "config" / "recent.txt";
    EXPECT_TRUE(platform::ReadRecentFiles(list).empty());
    std::vector<fs::path> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(dir / ("clip " + std::to_string(i) + " ä.mp4"));
        qvf::test::WriteWholeFile(files.back(), {'x'});
        ASSERT_TRUE(platform::RememberRecentFile(list, files.back()));
    }
    ASSERT_TRUE(platform::RememberRecentFile(list, files[5]));  // again: it moves to the top
    const std::vector<fs::path> expected = {files[5], files[9], files[8], files[7], files[6], files[4], files[3], files[2]};
    EXPECT_EQ(platform::ReadRecentFiles(list), expected);

    fs::remove(files[9]);
    EXPECT_EQ(platform::ReadRecentFiles(list),
              (std::vector<fs::path>{files[5], files[8], files[7], files[6], files[4], files[3], files[2]}));

    // A list that cannot be written is no error for the program: the call says so and nothing else happens.
    qvf::test::WriteWholeFile(dir / "file", {'x'});
    EXPECT_FALSE(platform::RememberRecentFile(dir / "file" / "recent.txt", files[0]));
}

}  // namespace
