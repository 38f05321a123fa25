#include "apps/qvfshow/settings.h"

#include "ini/ini_file.h"
#include "platform/files/system_save_steps.h"

namespace qvfshow {

namespace {
constexpr const char* kSection = "global";
constexpr const char* kShowInfomationWindow = "ShowInfomationWindow";
constexpr const char* kShowStatusBar = "ShowStatusBar";
}  // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& programPath) {
    std::filesystem::path path = programPath;
    path.replace_extension(".ini");
    return path;
}

void ReadSettings(const std::filesystem::path& file, TPlayerSettings& settings) {
    const qvf::IniFile ini(file);
    settings.ShowInfomationWindow = ini.ReadBool(kSection, kShowInfomationWindow, true);
    settings.ShowStatusBar = ini.ReadBool(kSection, kShowStatusBar, true);
}

void WriteSettings(const std::filesystem::path& file, const TPlayerSettings& settings) {
    qvf::IniFile ini(file);
    ini.WriteBool(kSection, kShowInfomationWindow, settings.ShowInfomationWindow);
    ini.WriteBool(kSection, kShowStatusBar, settings.ShowStatusBar);
    ini.Flush(qvf::files::RealSaveSteps());
}

}  // namespace qvfshow
