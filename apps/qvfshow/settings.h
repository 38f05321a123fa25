#pragma once
// The player's two switches, kept in a profile file beside the program (section "global"). There is no
// command to change them: the file is edited by hand, and every start writes the values in use back, so
// that the first start creates the file with its defaults.

#include <filesystem>

namespace qvfshow {

struct TPlayerSettings {
    bool ShowInfomationWindow = true;  // show the info window below the player window
    bool ShowStatusBar = true;         // show the status bar and count its height in the window size
};

// The program's path with its extension replaced by ".ini".
std::filesystem::path SettingsFilePath(const std::filesystem::path& programPath);

// Missing file, missing key, empty value or no number: True. 0 is False, any other number True.
void ReadSettings(const std::filesystem::path& file, TPlayerSettings& settings);
// Writes both keys as "1" or "0", leaving everything else in the file as it was. A failure is not
// reported.
void WriteSettings(const std::filesystem::path& file, const TPlayerSettings& settings);

}  // namespace qvfshow
