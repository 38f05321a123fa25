// SPDX-License-Identifier: GPL-2.0-or-later
#include "ini/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/system_save_steps.h"
#include "tests/support/temp_dir.h"

namespace {

using qvf::IniFile;
using qvf::ParseProfileInteger;
using qvf::test::TempDir;

// Reads raw bytes so CRLF line ends and a byte order mark are compared exactly.
std::string ReadText(const std::filesystem::path& path) {
    const auto bytes = qvf::test::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    qvf::test::WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// An empty value means ParseProfileInteger must reject the text.
struct NumberCase {
    const char* text;
    std::optional<int32_t> value;
};

// 0xFFFFFFFF fits in 32 bits and reads as -1, while 2147483648 and 0x100000000 overflow and are
// refused. Blanks around the number are allowed, but anything else inside or after it, a bare sign
// or a bare 0x, is refused.
TEST(ProfileIntegerTest, ReadsDecimalAndHexadecimalAndNothingElse) {
    const NumberCase cases[] = {
        {"0", 0},           {"1", 1},           {"  42 ", 42},         {"-7", -7},
        {"+5", 5},          {"0x10", 16},       {"0XfF", 255},         {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},             {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},           {"0x100000000", std::nullopt},
        {"", std::nullopt}, {"  ", std::nullopt}, {"yes", std::nullopt}, {"1a", std::nullopt},
        {"0x", std::nullopt}, {"0xG", std::nullopt}, {"1 2", std::nullopt}, {"-", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(ParseProfileInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

class IniFileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "player.ini";
};

// The file mixes CRLF ends, comments, a key before any section, blanks around names and values,
// quotes and a repeated key.
TEST_F(IniFileTest, ReadsKeysAsTheProfileFunctionsDo) {
    WriteText(path,
              "; a comment=not a key\r\n"
              "top=ignored\r\n"
              "[Other]\r\n"
              "Key=other\r\n"
              " [ GLOBAL ] \r\n"
              "  key  =  spaced value  \r\n"
              ";Quoted=1\r\n"
              "Quoted=\"in quotes\"\r\n"
              "Empty=\r\n"
              "Key=second\r\n");
    const IniFile ini(path);
    // Section and key names match without regard to case, and blanks are trimmed around both names
    // and values. Of the two Key lines under GLOBAL, the first one wins.
    EXPECT_EQ(ini.ReadString("global", "KEY"), "spaced value");
    EXPECT_EQ(ini.ReadString("Global", "quoted"), "in quotes");
    EXPECT_EQ(ini.ReadString("global", "Empty"), "");
    EXPECT_EQ(ini.ReadString("other", "key"), "other");
    // A key above the first section header belongs to no section and is never found.
    EXPECT_EQ(ini.ReadString("global", "top"), std::nullopt);
    EXPECT_EQ(ini.ReadString("missing", "key"), std::nullopt);
    // An empty value is no number, so the default 9 is returned.
    EXPECT_EQ(ini.ReadInteger("global", "Empty", 9), 9);
    EXPECT_EQ(ini.ReadBool("global", "Quoted", true), true);
}

// A missing file reads as empty. Flush creates it with LF ends, with keys in the order they were
// written under one header.
TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnFlush) {
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("global", "a"), std::nullopt);
    ini.WriteString("global", "a", "1");
    ini.WriteString("global", "b", "0");
    ASSERT_TRUE(ini.Flush(qvf::files::RealSaveSteps()));
    EXPECT_EQ(ReadText(path), "[global]\na=1\nb=0\n");
}

// Only the changed key line is rewritten, as key=value without blanks. Comments, blank lines,
// other sections, CRLF ends and the unterminated last line stay byte for byte.
TEST_F(IniFileTest, WritingChangesOnlyTheKeyLine) {
    const std::string before =
        "; settings\r\n"
        "[first]\r\n"
        "alpha = 1 ; note\r\n"
        "\r\n"
        "[global]\r\n"
        "; keep me\r\n"
        "ShowStatusBar = 1\r\n"
        "Extra=x\r\n"
        "\r\n"
        "[last]\r\n"
        "z=26";
    WriteText(path, before);
    IniFile ini(path);
    ini.WriteString("GLOBAL", "showstatusbar", "0");
    ASSERT_TRUE(ini.Flush(qvf::files::RealSaveSteps()));
    std::string expected = before;
    // 17 is the length of "ShowStatusBar = 1".
    expected.replace(expected.find("ShowStatusBar = 1"), 17, "ShowStatusBar=0");
    EXPECT_EQ(ReadText(path), expected);
}

// The new key c goes after a=1 but before the blank line that closes the global section. The new
// section goes after the file's last line.
TEST_F(IniFileTest, NewKeysGoToTheEndOfTheirSectionAndNewSectionsToTheEndOfTheFile) {
    WriteText(path, "[global]\na=1\n\n[next]\nb=2\n");
    IniFile ini(path);
    ini.WriteString("global", "c", "3");
    ini.WriteString("added", "d", "4");
    ASSERT_TRUE(ini.Flush(qvf::files::RealSaveSteps()));
    EXPECT_EQ(ReadText(path), "[global]\na=1\nc=3\n\n[next]\nb=2\n[added]\nd=4\n");
}

// The UTF-8 byte order mark is skipped for lookups and written back. The last line still ends
// without a line end.
TEST_F(IniFileTest, KeepsByteOrderMarkAndAMissingFinalLineEnd) {
    WriteText(path, "\xEF\xBB\xBF[global]\r\na=1");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("global", "a"), "1");
    ini.WriteString("global", "a", "0");
    ASSERT_TRUE(ini.Flush(qvf::files::RealSaveSteps()));
    EXPECT_EQ(ReadText(path), "\xEF\xBB\xBF[global]\r\na=0");
}

// The folder does not exist, so nothing can be written. Flush returns false and must not create
// the folder.
TEST_F(IniFileTest, AFileThatCannotBeWrittenIsReportedAndLeftAlone) {
    IniFile ini(dir / "no such folder" / "player.ini");
    ini.WriteString("global", "a", "1");
    EXPECT_FALSE(ini.Flush(qvf::files::RealSaveSteps()));
    EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

}  // namespace
