// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A program's list of recently opened files, kept in a text file of its own (one UTF-8 path a line, the
// latest first).

#include <filesystem>
#include <vector>

namespace platform {

inline constexpr size_t kRecentFilesKept = 8;

// The files of the list that still exist, latest first; an empty list when the list file is missing or
// unreadable.
std::vector<std::filesystem::path> ReadRecentFiles(const std::filesystem::path& listFile);

// Puts `opened` first in the list (once), keeps at most kRecentFilesKept, and writes the list; false when it
// cannot be written (the list is a convenience: nothing else depends on it).
bool RememberRecentFile(const std::filesystem::path& listFile, const std::filesystem::path& opened);

}  // namespace platform
