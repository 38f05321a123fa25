// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The player's settings, kept in a profile file beside the program (section "global"). The two switches
// have no command: the file is edited by hand, and every start writes the values in use back, so that the
// first start creates the file with its defaults. Zoom, scaling and volume are changed by the player's keys
// and written back when they change; a file without them plays as before they existed: 1x, smooth.

#include <filesystem>
#include <optional>

namespace qvfshow {

struct TPlayerSettings {
    bool ShowInfomationWindow = true;  // show the info window below the player window
    bool ShowStatusBar = true;         // show the status bar and count its height in the window size
    int Zoom = 1;                      // the window's size at opening: 1 to 4 times the movie's
    // Whole multiples with sharp pixels instead of smooth stretching; until the user chooses (P), smooth,
    // and the zoom keys choose sharp.
    std::optional<bool> SharpPixels;
    int Volume = 100;                  // percent, in steps of 10
    bool Muted = false;
};

inline constexpr int kMaxZoom = 4;
inline constexpr int kVolumeStep = 10;

// The program's path with its extension replaced by ".ini".
std::filesystem::path SettingsFilePath(const std::filesystem::path& programPath);

// Missing file, missing key, empty value or no number: True. 0 is False, any other number True.
void ReadSettings(const std::filesystem::path& file, TPlayerSettings& settings);
// Zoom and Volume out of range are brought into it.
// Writes the two switches as "1" or "0", leaving everything else in the file as it was. A failure is not
// reported.
void WriteSettings(const std::filesystem::path& file, const TPlayerSettings& settings);
// Writes zoom, scaling, volume and mute (after the user changed one of them), the rest as it was.
void WritePlayerChoices(const std::filesystem::path& file, const TPlayerSettings& settings);

}  // namespace qvfshow
