// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A profile (INI) file: [section] headers and key=value lines. Reading finds a key the way the profile
// functions do (names without regard to case, blanks around names and values ignored, a value in quotes
// taken without them). Writing changes the one line of the key, or adds it at the end of its section, or adds
// the section at the end of the file; every other line (other sections, keys, comments, blank lines, the line
// ends) stays byte for byte as it was.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/atomic_save.h"

namespace qvf {

class IniFile {
public:
    // Reads the file when it is there; a missing or unreadable file reads as empty.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // A whole number (decimal, or hexadecimal after "0x"); `fallback` when the key is missing, empty or
    // holds no number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // 0 is false, any other number true; `fallback` as for ReadInteger.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    // The line end of a file that was missing or empty ("\n" unless set); a file with lines keeps its own.
    void SetNewFileLineEnd(std::string lineEnd) {
        if (lines_.empty()) newline_ = std::move(lineEnd);
    }

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value) { WriteString(section, key, value ? "1" : "0"); }

    // Writes the file when its text changed (through a temporary file beside it, so that a failed write
    // leaves the old file whole; a link is written through to its target). Returns false when it could not
    // be written, and then says why in `why` when given; a read-only file is not replaced.
    bool Flush(files::SaveSteps& steps, std::string* why = nullptr);

    // The file's text as it would be written.
    std::string Text() const;

private:
    struct Line {
        std::string Text;
    };
    // Index of the section's header line, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the key's line within the section that starts at `header`, or npos.
    size_t FindKey(size_t header, std::string_view key) const;

    std::filesystem::path path_;
    std::vector<std::string> lines_;
    std::string newline_ = "\n";
    bool byteOrderMark_ = false;
    bool finalNewline_ = true;
    std::string original_;
};

// A profile number: optional blanks and sign, then decimal digits or "0x" and hexadecimal digits, then
// optional blanks; nothing else. Decimal values must fit 32 bits; hexadecimal ones may use all 32 bits.
std::optional<int32_t> ParseProfileInteger(std::string_view text);

}  // namespace qvf
