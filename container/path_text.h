// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// File names in messages, reports and settings files: a path as UTF-8 text and back, whatever the locale.

#include <filesystem>
#include <string>

namespace qvf {

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path PathFromText(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qvf
