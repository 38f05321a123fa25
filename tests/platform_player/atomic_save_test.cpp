// SPDX-License-Identifier: GPL-2.0-or-later
// Replacing a file must leave either the old file or the new one, never a cut file or a stray temporary,
// whichever step fails: a disk that fills up while writing, a flush refused, a rename refused.

#include "files/atomic_save.h"
#include "platform/files/system_save_steps.h"

#include <gtest/gtest.h>

#include <string>

#include "ini/ini_file.h"
#include "tests/support/temp_dir.h"

namespace qvf::files {
namespace {

namespace fs = std::filesystem;

// Reads the file's raw bytes into a string, so line ends and content compare exactly, with nothing
// translated.
std::string ReadText(const fs::path& path) {
    const auto bytes = test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const fs::path& path, const std::string& text) {
    test::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Collects the bare names in a folder and sorts them, so the result does not depend on the order
// the directory iterator gives. The tests use it to prove that only the target remains and no
// temporary sits beside it.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Picks the one save step that FailingSteps makes fail; None leaves every step as the real one.
enum class Failing { None, Write, Sync, Rename };

// The real steps, one of which fails the way a disk does: a write that stops half-way (a full disk), a
// flush or a rename that is refused.
class FailingSteps : public SystemSaveSteps {
public:
    explicit FailingSteps(Failing failing) : failing_(failing) {}
    // A Write failure writes the first half of the bytes before throwing, so the save finds a real
    // temporary on disk with cut contents that it must remove itself. For example, 5000 bytes
    // leave 2500 in the temporary.
    void Write(const fs::path& temporary, std::string_view bytes) override {
        if (failing_ != Failing::Write) return SystemSaveSteps::Write(temporary, bytes);
        SystemSaveSteps::Write(temporary, bytes.substr(0, bytes.size() / 2));
        throw SaveError(temporary.string() + ": write failed: No space left on device");
    }
    // The refusal comes before the real flush, so the temporary holds every byte but was never
    // synced.
    void Sync(const fs::path& temporary) override {
        if (failing_ == Failing::Sync) throw SaveError("flush refused");
        SystemSaveSteps::Sync(temporary);
    }
    // The refusal comes before the real rename, so the target is untouched and the complete
    // temporary is still present when the save handles the error.
    void Rename(const fs::path& temporary, const fs::path& target) override {
        if (failing_ == Failing::Rename) throw SaveError("rename refused");
        SystemSaveSteps::Rename(temporary, target);
    }

private:
    Failing failing_;
};

class AtomicSaveTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path path = dir / "clip.avi.ini";
};

TEST_F(AtomicSaveTest, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporary) {
    // Each pass writes the old file again first, so every failing step starts from the same state.
    for (const Failing failing : {Failing::Write, Failing::Sync, Failing::Rename}) {
        SCOPED_TRACE(int(failing));
        WriteText(path, "old contents\n");
        FailingSteps steps(failing);
        // The 5000-byte text is far longer than the old contents, so any partial write to the
        // target would show in the read that follows.
        EXPECT_THROW(SaveWholeFile(path, std::string(5000, 'n'), steps), SaveError);
        EXPECT_EQ(ReadText(path), "old contents\n");
        EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"clip.avi.ini"});
    }
}

// The link is relative and points into a subfolder. After the save, the path must still be a link,
// the real file must hold the new text with its owner read/write and group read bits, and the
// subfolder must hold no leftover temporary.
TEST_F(AtomicSaveTest, KeepsThePermissionBitsAndWritesThroughALinkToItsTarget) {
    fs::create_directory(dir / "real");
    const fs::path real = dir / "real" / "clip.ini";
    WriteText(real, "old\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real/clip.ini", path);

    SaveWholeFile(path, "new\n", RealSaveSteps());
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadText(real), "new\n");
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(NamesIn(dir / "real"), std::vector<std::string>{"clip.ini"});
}

TEST_F(AtomicSaveTest, AFreshFileIsMadeAndTheTemporaryOfAnUnfinishedSaveGoesOnASignal) {
    SaveWholeFile(path, "fresh\n", RealSaveSteps());
    EXPECT_EQ(ReadText(path), "fresh\n");

    const fs::path movie = dir / "clip.qvf";
    // Constructing an AtomicSave yields a temporary path before anything is written; the test
    // writes there itself, as a save cut short would.
    AtomicSave save(movie, RealSaveSteps());
    WriteText(save.TemporaryPath(), "half a movie");
    EXPECT_TRUE(fs::exists(save.TemporaryPath()));
    // Removing temporaries must delete the file of an unfinished save without renaming it into
    // place, so the target never appears.
    RemoveTemporariesNow();  // what the handler of a fatal signal does
    EXPECT_FALSE(fs::exists(save.TemporaryPath()));
    EXPECT_FALSE(fs::exists(movie));
}

TEST_F(AtomicSaveTest, ASettingsFileWhoseSaveFailsStaysWholeWithNoTemporaryBesideIt) {
    WriteText(path, "[ExtendSetting]\nFPS=30\n");
    for (const Failing failing : {Failing::Write, Failing::Rename}) {
        SCOPED_TRACE(int(failing));
        // A fresh IniFile each pass reads the unchanged file, and Flush reports the failure
        // through its return value rather than by throwing.
        IniFile ini(path);
        ini.WriteString("ExtendSetting", "FPS", "15");
        FailingSteps steps(failing);
        EXPECT_FALSE(ini.Flush(steps));
        EXPECT_EQ(ReadText(path), "[ExtendSetting]\nFPS=30\n");
        EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"clip.avi.ini"});
    }
}

}  // namespace
}  // namespace qvf::files
