// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/info_report.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

namespace qvf {

namespace {

// snprintf returns the length it wanted to write, so longer output is cut to the 255 characters
// buf holds before its NUL. A negative return (an encoding error) gives an empty string.
std::string Printf(const char* format, auto... args) {
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    return std::string(buf, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buf - 1));
}

// The four characters of a magic or audio id, one per byte, lowest byte first (their order in the file).
// Every byte is kept, a zero byte too: the report carries the id exactly as the file holds it.
std::string FourCharacters(uint32_t word) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char((word >> (8 * i)) & 0xFF));
    return s;
}

}  // namespace

std::string FormatGrouped(uint32_t value) {
    std::string separator = ",";
    // The locale's separator may be more than one character and is used as it stands. A missing or
    // empty one falls back to ','.
    if (const std::lconv* lc = std::localeconv(); lc && lc->thousands_sep && lc->thousands_sep[0] != '\0') {
        separator = lc->thousands_sep;
    }
    std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right.
        // For 1234567 (7 digits) that is at i=1 and i=4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out.push_back(digits[i]);
    }
    return out;
}

std::string FormatTotalTime(int32_t t) {
    // Hours are not wrapped, so 3725 gives "1:02:05" and 90000 gives "25:00:00".
    return Printf("%d:%2.2d:%2.2d", t / 3600, (t / 60) % 60, t % 60);
}

std::string BuildQvfInfoText(const std::filesystem::path& fileName, const TQvfInfo& info, uint32_t fileSize) {
    // This is a 32-bit product, so a large frame length times count wraps modulo 2^32 before the
    // division below.
    const uint32_t totalSamples = info.AudioFrameLength * info.AudioFrameCount;
    // A sample rate of 0 has no time base: the report shows no time rather than dividing by zero.
    const uint32_t totalSeconds = info.SampleRate == 0 ? 0 : totalSamples / info.SampleRate;
    // Every field is printed as a signed 32-bit %d, so a word of 0xFFFFFFFF shows as -1.
    const auto asSigned = [](uint32_t v) { return static_cast<int32_t>(v); };

    std::vector<std::string> lines;
    lines.push_back("QVFFilename=" + fileName.filename().string());
    lines.push_back(Printf("FileSize=%dbyte", asSigned(fileSize)));
    lines.emplace_back();
    lines.push_back("HeaderID:" + FourCharacters(info.Magic));
    lines.push_back("VideoData=" + FormatGrouped(info.VideoOffset) + " -> " + FormatGrouped(info.VideoSize) + "byte");
    lines.push_back("VideoSeekTableData=" + FormatGrouped(info.VideoSeekOffset) + " -> " +
                    FormatGrouped(info.VideoSeekSize) + "byte");
    lines.push_back("AudioData=" + FormatGrouped(info.AudioOffset) + " -> " + FormatGrouped(info.AudioSize) + "byte");
    lines.push_back("AudioSeekTableData=" + FormatGrouped(info.AudioSeekOffset) + " -> " +
                    FormatGrouped(info.AudioSeekSize) + "byte");
    lines.emplace_back();
    lines.push_back("VideoInfo");
    lines.push_back(Printf("FrameCount=%dFrames", asSigned(info.FrameCount)));
    lines.push_back(Printf("ScreenSize=(%dx%d)Pixels", asSigned(info.Width), asSigned(info.Height)));
    lines.push_back(Printf("SampleRate=%dHz", asSigned(info.SampleRate)));
    lines.emplace_back();
    lines.push_back("AudioInfo");
    lines.push_back("HeaderID:" + FourCharacters(info.AudioId));
    lines.push_back(Printf("Attribute=%dHz,%dbits,%dchs", asSigned(info.AudioRate), asSigned(info.BitsPerSample),
                           asSigned(info.Channels)));
    lines.push_back(Printf("FrameLength=%dSamples", asSigned(info.AudioFrameLength)));
    lines.push_back(Printf("FramesCount=%dFrames", asSigned(info.AudioFrameCount)));
    lines.emplace_back();
    lines.push_back("ExtendInfo");
    lines.push_back("TotalSamples=" + FormatGrouped(totalSamples) + "Samples");
    lines.push_back("TotalTime=" + FormatTotalTime(asSigned(totalSeconds)));
    // A stated rate prints with three decimals. With none stated, the whole rate is derived from
    // the sample counts instead, and that derived rate is at least 1.
    if (info.FrameRate != 0.0) {
        lines.push_back(Printf("FPS=%.3fframes/sec", info.FrameRate));
    } else {
        lines.push_back(Printf("FPS=%dframes/sec", DerivedFrameRate(info)));
    }

    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string BuildQvfInfoText(const std::filesystem::path& fileName) {
    std::error_code ec;
    // With the error_code form, exists does not throw. A path whose status cannot be read counts
    // as not found.
    if (!std::filesystem::exists(fileName, ec)) return kReportFileNotFound;
    TQvfInfo info;
    uint32_t fileSize = 0;
    // A return of 0 means the magic did not match. Files too short for a header word still throw
    // ReadError from here.
    if (ReadQvfInfo(fileName, info, fileSize) == 0) return kReportNoQvfFile;
    return BuildQvfInfoText(fileName, info, fileSize);
}

}  // namespace qvf
