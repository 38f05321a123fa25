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

}  // namespace
