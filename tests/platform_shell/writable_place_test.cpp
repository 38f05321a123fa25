// SPDX-License-Identifier: GPL-2.0-or-later
// Where a program keeps the files it writes beside itself: there when it can, else in the user's folder.

#include <gtest/gtest.h>

#include "platform/shell/writable_place.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WritablePlace, BesideTheProgramWhenItsFolderCanBeWrittenElseTheUsersFolder) {
    qvf::test::TempDir dir;
    EXPECT_EQ(platform::WritablePlace(dir / "qvfshow.ini", dir / "user"), dir / "qvfshow.ini");
    EXPECT_FALSE(std::filesystem::exists(dir / "user"));
    // A folder that cannot be written (as root every existing folder can: one that is not there stands in).
    EXPECT_EQ(platform::WritablePlace("/nonexistent/bin/qvfshow.ini", dir / "user" / "qvf-suite"),
              dir / "user" / "qvf-suite" / "qvfshow.ini");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "user" / "qvf-suite"));
}

// A program installed for everyone writes only in the user's folder, even as root, who can write its folder.
TEST(WritablePlace, AProgramUnderUsrOrOptWritesOnlyInTheUsersFolder) {
    qvf::test::TempDir dir;
    for (const char* program : {"/usr/bin/qvfshow.ini", "/usr/local/bin/qvfshow.ini", "/opt/qvf/qvfshow.ini"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(platform::WritablePlace(program, dir / "user"), dir / "user" / "qvfshow.ini");
    }
    EXPECT_FALSE(std::filesystem::exists("/usr/bin/qvfshow.ini"));
    // A folder whose name only starts like them is not one of them.
    std::filesystem::create_directory(dir / "usr");
    EXPECT_EQ(platform::WritablePlace(dir / "usr" / "qvfshow.ini", dir / "user"), dir / "usr" / "qvfshow.ini");
}

}  // namespace
