// SPDX-License-Identifier: GPL-2.0-or-later
#include "extset/settings_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

#include "extset/real_text.h"
#include "ini/ini_file.h"
#include "container/path_text.h"

namespace qvf {

namespace {

constexpr const char* kSystem = "System";
constexpr const char* kSection = "ExtendSetting";

// The folder is made absolute, then resolved with weakly_canonical, which also accepts parts that
// do not exist; on an error it falls back to the lexically normalised folder, so both paths are
// still compared.
std::filesystem::path ResolvedFolder(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    // If the path cannot be made absolute, it is used as given.
    if (ec) absolute = file;
    std::filesystem::path folder = absolute.parent_path();
    std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : resolved;
}

std::string CannotWrite(const std::filesystem::path& iniFile) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(iniFile, ec);
    // The message names the absolute path when one can be made, else the path as given.
    return PathText(ec ? iniFile : full) + " に書き込めません";
}

}  // namespace

bool IsSettingsFileName(const std::filesystem::path& file) {
    std::string extension = PathText(file.extension());
    // Passing each byte as unsigned char keeps high bytes of non-ASCII names from reaching tolower
    // as negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".ini";
}

std::filesystem::path ProposedSettingsFile(const std::filesystem::path& video) {
    std::filesystem::path proposed = video;
    // The suffix is appended to the whole name rather than replacing the extension, so clip.avi
    // gives clip.avi.ini.
    proposed += ".ini";
    return proposed;
}

bool InVideoFolder(const std::filesystem::path& settingsFile, const std::filesystem::path& video) {
    return ResolvedFolder(settingsFile).native() == ResolvedFolder(video).native();
}

void WriteExtendSettingFile(const std::filesystem::path& iniFile, const std::string& videoBareName,
                            const TExtendSetting& s, files::SaveSteps& steps) {
    // A file without write permission is refused whoever runs the program (the superuser could write it).
    std::error_code ec;
    // When the status cannot be read (for instance a file not yet made), ec is set, this test is
    // skipped and the write itself decides.
    const auto status = std::filesystem::status(iniFile, ec);
    // Only the owner's write bit is tested, not whether this process could write.
    if (!ec && std::filesystem::exists(status) &&
        (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
        throw SettingsFileError(CannotWrite(iniFile), "the file is read-only");
    }
    qvf::IniFile ini(iniFile);
    ini.SetNewFileLineEnd("\r\n");
    // The keys are written in the order the header documents.
    ini.WriteString(kSystem, "ID", kExtendSettingId);
    ini.WriteString(kSystem, "VideoFilename", videoBareName);
    ini.WriteString(kSection, "srcx", std::to_string(s.srcx));
    ini.WriteString(kSection, "srcy", std::to_string(s.srcy));
    ini.WriteString(kSection, "srcw", std::to_string(s.srcw));
    ini.WriteString(kSection, "srch", std::to_string(s.srch));
    ini.WriteString(kSection, "dstw", std::to_string(s.dstw));
    ini.WriteString(kSection, "dsth", std::to_string(s.dsth));
    ini.WriteString(kSection, "Bright", std::to_string(s.Bright));
    // The reals use FormatSettingReal, whose period separator from_chars reads back in
    // ReadExtendSettingFile whatever the locale.
    ini.WriteString(kSection, "StartTimeSec", FormatSettingReal(s.StartTimeSec));
    ini.WriteString(kSection, "EndTimeSec", FormatSettingReal(s.EndTimeSec));
    ini.WriteString(kSection, "FPS", FormatSettingReal(s.FPS));
    std::string why;
    // A failed Flush throws with the reason it gave in `why`.
    if (!ini.Flush(steps, &why)) throw SettingsFileError(CannotWrite(iniFile), why);
}

std::string SavedMessageText(const std::filesystem::path& iniFile, const std::string& message) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(iniFile, ec);
    // The path is absolute when one can be made, else as given.
    const std::string path = PathText(ec ? iniFile : full);
    return WithArguments(message, {path});
}

ExtendSettingFile ReadExtendSettingFile(const std::filesystem::path& iniFile) {
    std::error_code ec;
    // With an error code, a path whose status cannot be read is reported as no such file instead
    // of throwing a filesystem error.
    if (!std::filesystem::is_regular_file(iniFile, ec)) throw SettingsFileError(PathText(iniFile) + ": no such file");
    const qvf::IniFile ini(iniFile);
    // `fail` always throws, so the lambdas below never return a value after it.
    const auto fail = [&](const std::string& what) { throw SettingsFileError(PathText(iniFile) + ": " + what); };
    const auto text = [&](const char* section, const char* key) {
        const auto value = ini.ReadString(section, key);
        if (!value) fail(std::string("[") + section + "] " + key + " is missing");
        return *value;
    };
    // The ID is checked first, so a foreign INI file gets this message rather than a missing-key
    // one.
    if (text(kSystem, "ID") != kExtendSettingId) fail("not an extended-settings file (ID is not \"" + std::string(kExtendSettingId) + "\")");
    const std::string videoName = text(kSystem, "VideoFilename");
    const std::filesystem::path bare = std::filesystem::path(videoName);
    // Separators of both kinds are refused, and so are "." and "..", so the name is joined onto
    // the settings file's folder as a single entry.
    if (videoName.empty() || videoName.find_first_of("/\\") != std::string::npos || bare == "." || bare == "..") {
        fail("VideoFilename \"" + videoName + "\" is not a file name");
    }
    const auto integer = [&](const char* key) {
        const auto value = qvf::ParseProfileInteger(text(kSection, key));
        if (!value) fail(std::string(key) + " holds no whole number");
        return *value;
    };
    const auto real = [&](const char* key) {
        const std::string t = text(kSection, key);
        double value = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        // The whole text must be the number: trailing text fails, and "inf" or "nan", which
        // from_chars accepts, fail the isfinite test.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(value)) fail(std::string(key) + " holds no number");
        return value;
    };
    ExtendSettingFile result;
    // The folder is taken from iniFile as given, not made absolute.
    result.Video = iniFile.parent_path() / bare;
    TExtendSetting& s = result.Setting;
    s.srcx = integer("srcx");
    s.srcy = integer("srcy");
    s.srcw = integer("srcw");
    s.srch = integer("srch");
    s.dstw = integer("dstw");
    s.dsth = integer("dsth");
    s.Bright = integer("Bright");
    // The order of the times is not checked here; CheckJobAgainstSource does that.
    s.StartTimeSec = real("StartTimeSec");
    s.EndTimeSec = real("EndTimeSec");
    s.FPS = real("FPS");
    return result;
}

}  // namespace qvf
