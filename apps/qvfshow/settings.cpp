// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfshow/settings.h"

#include <algorithm>
#include <string>

#include "ini/ini_file.h"
#include "platform/files/system_save_steps.h"

namespace qvfshow {

namespace {
// Each key string below is the name stored in the file. Renaming one leaves an existing file's
// value unread, and the default is used instead.
constexpr const char* kSection = "global";
constexpr const char* kShowInfomationWindow = "ShowInfomationWindow";
constexpr const char* kShowStatusBar = "ShowStatusBar";
constexpr const char* kZoom = "Zoom";
constexpr const char* kSharpPixels = "SharpPixels";
constexpr const char* kVolume = "Volume";
constexpr const char* kMute = "Mute";
}  // namespace

// replace_extension swaps only the last extension: "qvfshow.exe" becomes "qvfshow.ini",
// "/opt/qvfshow" becomes "/opt/qvfshow.ini".
std::filesystem::path SettingsFilePath(const std::filesystem::path& programPath) {
    std::filesystem::path path = programPath;
    path.replace_extension(".ini");
    return path;
}

void ReadSettings(const std::filesystem::path& file, TPlayerSettings& settings) {
    const qvf::IniFile ini(file);
    settings.ShowInfomationWindow = ini.ReadBool(kSection, kShowInfomationWindow, true);
    settings.ShowStatusBar = ini.ReadBool(kSection, kShowStatusBar, true);
    // A stored 0 or -3 becomes 1, and 9 becomes kMaxZoom (4).
    settings.Zoom = std::clamp(ini.ReadInteger(kSection, kZoom, 1), 1, kMaxZoom);
    // The optional is set only when the key is found, so a file without it leaves SharpPixels
    // empty, meaning no choice yet. The true default of ReadBool is never what decides this.
    if (ini.ReadString(kSection, kSharpPixels)) settings.SharpPixels = ini.ReadBool(kSection, kSharpPixels, true);
    // Clamped only, not rounded to kVolumeStep: 150 becomes 100, -5 becomes 0, but 35 stays 35.
    settings.Volume = std::clamp(ini.ReadInteger(kSection, kVolume, 100), 0, 100);
    settings.Muted = ini.ReadBool(kSection, kMute, false);
}

void WriteSettings(const std::filesystem::path& file, const TPlayerSettings& settings) {
    qvf::IniFile ini(file);
    // Only the two switches are set, so the zoom, volume and mute keys keep whatever the file
    // held.
    ini.WriteBool(kSection, kShowInfomationWindow, settings.ShowInfomationWindow);
    ini.WriteBool(kSection, kShowStatusBar, settings.ShowStatusBar);
    ini.Flush(qvf::files::RealSaveSteps());
}

void WritePlayerChoices(const std::filesystem::path& file, const TPlayerSettings& settings) {
    qvf::IniFile ini(file);
    // Written as decimal text, e.g. zoom 3 as "3", which ReadInteger turns back into a number.
    ini.WriteString(kSection, kZoom, std::to_string(settings.Zoom));
    // An unchosen value writes nothing, so an empty optional never becomes a stored choice.
    if (settings.SharpPixels) ini.WriteBool(kSection, kSharpPixels, *settings.SharpPixels);
    ini.WriteString(kSection, kVolume, std::to_string(settings.Volume));
    ini.WriteBool(kSection, kMute, settings.Muted);
    ini.Flush(qvf::files::RealSaveSteps());
}

}  // namespace qvfshow
