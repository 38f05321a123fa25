// SPDX-License-Identifier: GPL-2.0-or-later
#include "ini/ini_file.h"

#include "files/atomic_save.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace qvf {

namespace {

// The not-found value FindSection and FindKey return.
constexpr size_t npos = std::string::npos;

// Only spaces and tabs count as blanks; any other character, a carriage return included, is kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Compares byte by byte through std::tolower, so "Video" and "VIDEO" match; names of different
// lengths never match.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The section name of a header line, or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    // Text after the first ']' is ignored: "[ Main ] x" names the section "Main".
    const size_t close = line.find(']');
    if (close == npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// True for a line whose first non-blank character is ';' or '#'; such a line is never taken as a
// key even when it holds '='.
bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Gives nullopt when the file cannot be opened or the stream reports a read error; the constructor
// then treats the file as empty.
std::optional<std::string> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

// Worked cases: "-0x1" gives -1, "0xFFFFFFFF" gives -1, "2147483648" is refused and "-2147483648"
// is accepted.
std::optional<int32_t> ParseProfileInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    // Requiring more than two characters sends a bare "0x" to the decimal path, which refuses it
    // at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        // At most 8 hexadecimal digits, so the value always fits 32 bits before the cast.
        if (text.size() > 8) return std::nullopt;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            value = value * 16 + uint64_t(digit);
        }
        const auto bits = uint32_t(value);
        // A negative hexadecimal value is negated in unsigned arithmetic: "-0x1" gives the bits
        // 0xFFFFFFFF, which read as -1.
        return int32_t(negative ? 0u - bits : bits);
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        // The check runs on every digit, so a long run of digits cannot grow past 64 bits.
        // INT32_MAX + 1 still passes here for the negative case.
        if (value > uint64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (!negative && value > uint64_t(INT32_MAX)) return std::nullopt;
    // For "-2147483648" the value is 2^31; it is negated in 64 bits and then fits int32_t exactly.
    return negative ? int32_t(-int64_t(value)) : int32_t(value);
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    const std::optional<std::string> text = ReadAll(path_);
    // A missing or empty file keeps the defaults: no lines, "\n" line ends and a final newline.
    if (!text || text->empty()) return;
    original_ = *text;
    std::string_view rest = original_;
    // A leading UTF-8 byte order mark is dropped from the lines and remembered, so Text writes it
    // back.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        byteOrderMark_ = true;
        rest.remove_prefix(3);
    }
    // A single CRLF anywhere in the file makes CRLF the line end that every line is written back
    // with.
    newline_ = rest.find("\r\n") != npos ? "\r\n" : "\n";
    finalNewline_ = !rest.empty() && rest.back() == '\n';
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Removes the CR of a CRLF pair, so stored lines hold no line end.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        // Text after the last '\n' becomes a final line. A file ending in '\n' gets no empty last
        // line; finalNewline_ restores that newline on output. For example, "a\nb\n" gives lines
        // "a" and "b".
        if (end == npos) break;
        rest.remove_prefix(end + 1);
    }
}

// The first matching header wins; a later section of the same name is never read or written.
size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = SectionName(lines_[i]);
        if (name && SameName(*name, Trim(section))) return i;
    }
    return npos;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
    // The scan stops at the next header, so a key is found only in its own section; lines without
    // '=' and comment lines are skipped.
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        const std::string_view line = lines_[i];
        const size_t eq = line.find('=');
        if (eq == npos || IsComment(line)) continue;
        if (SameName(Trim(line.substr(0, eq)), Trim(key))) return i;
    }
    return npos;
}

std::optional<std::string> IniFile::ReadString(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    if (header == npos) return std::nullopt;
    const size_t at = FindKey(header, key);
    if (at == npos) return std::nullopt;
    // The value is everything after the first '=', trimmed: "name = 'a b' " gives a b.
    std::string_view value = Trim(std::string_view(lines_[at]).substr(lines_[at].find('=') + 1));
    // Quotes are removed only as a matching pair at both ends; a lone quote character stays part
    // of the value.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\''))) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto text = ReadString(section, key);
    if (!text) return fallback;
    // A value that is present but not a number also gives the fallback, e.g. "12abc".
    return ParseProfileInteger(*text).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // Any nonzero number reads as true, -1 and 0x10 included.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // The value is written exactly as given, without trimming or quotes.
    const std::string line = std::string(Trim(key)) + "=" + std::string(value);
    size_t header = FindSection(section);
    // A missing section is appended at the end of the file, followed by the key's line.
    if (header == npos) {
        lines_.push_back("[" + std::string(Trim(section)) + "]");
        lines_.push_back(line);
        return;
    }
    const size_t at = FindKey(header, key);
    if (at != npos) {
        // The key keeps its spelling in the file.
        const std::string_view existing = lines_[at];
        // Blanks after the old name are dropped and everything after '=' is replaced: "Size = 5"
        // becomes "Size=7".
        lines_[at] = std::string(Trim(existing.substr(0, existing.find('=')))) + "=" + std::string(value);
        return;
    }
    // After the section's last line that is not blank, so that a blank line before the next section stays.
    size_t last = header;
    for (size_t i = header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
        if (!Trim(lines_[i]).empty()) last = i;
    }
    // With the header at index 3, keys at 4 and 5, a blank line at 6 and the next header at 7, the
    // new line goes in at 6, ahead of the blank.
    lines_.insert(lines_.begin() + std::ptrdiff_t(last + 1), line);
}

std::string IniFile::Text() const {
    std::string text = byteOrderMark_ ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        // Every line except the last gets the line end; the last gets it only when the file had
        // one, or when the file was new.
        if (i + 1 < lines_.size() || finalNewline_) text += newline_;
    }
    return text;
}

bool IniFile::Flush(files::SaveSteps& steps, std::string* why) {
    const std::string text = Text();
    // Unchanged text skips the save. A missing or empty file is still written, even when its text
    // is unchanged.
    if (text == original_ && !original_.empty()) return true;
    std::error_code ec;
    const std::filesystem::path target = files::LinkTarget(path_);
    // Opening for append tests whether the file can be written without changing its bytes. A
    // missing target skips this test and is created by the save.
    if (std::filesystem::exists(target, ec) && !std::ofstream(target, std::ios::binary | std::ios::app)) {
        if (why) *why = "the file is read-only";
        return false;  // a read-only file stays
    }
    try {
        files::SaveWholeFile(path_, text, steps);
    } catch (const files::SaveError& e) {
        if (why) *why = e.what();
        return false;
    }
    // The saved text becomes the new baseline, so a second Flush with no writes in between saves
    // nothing.
    original_ = text;
    return true;
}

}  // namespace qvf
