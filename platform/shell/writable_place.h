#pragma once
// Files a program keeps beside itself (its settings, its log). Where the program is installed for everyone
// its folder is not the user's to write: the file then lives in the user's configuration folder.

#include <filesystem>

namespace platform {

// `besideProgram` when its folder can be written; otherwise the same name in `userFolder`, or by default
// the suite's folder in the user's configuration folder ($XDG_CONFIG_HOME/qvf-suite, made when missing).
// The suite's folder in the user's configuration folder ($XDG_CONFIG_HOME/qvf-suite), made when missing.
std::filesystem::path UserConfigFolder();

std::filesystem::path WritablePlace(const std::filesystem::path& besideProgram,
                                    const std::filesystem::path& userFolder = {});

}  // namespace platform
