// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Files a program keeps beside itself (its settings, its log). Where the program is installed for everyone
// its folder is not the user's to write: the file then lives in the user's configuration folder, also when
// root runs it.

#include <filesystem>

namespace platform {

// The suite's folder in the user's configuration folder ($XDG_CONFIG_HOME/qvf-suite), made when missing.
std::filesystem::path UserConfigFolder();

// `besideProgram` when its folder can be written and lies outside /usr and /opt; otherwise the same name in
// `userFolder`, or by default UserConfigFolder().
std::filesystem::path WritablePlace(const std::filesystem::path& besideProgram,
                                    const std::filesystem::path& userFolder = {});

}  // namespace platform
