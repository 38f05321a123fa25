// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/writable_place.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/shell/app_shell.h"

namespace platform {

std::filesystem::path UserConfigFolder() {
    const std::filesystem::path folder =
        PathFromQString(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) / "qvf-suite";
    QDir().mkpath(QStringFromPath(folder));
    return folder;
}

namespace {

// A program installed for every user (under /usr or /opt) keeps its files in the user's folder even when
// root, who can write its folder, runs it: a file there would belong to no user and outlive the package.
bool InstalledForEveryone(const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    for (const char* root : {"/usr", "/opt"}) {
        const std::filesystem::path inside = (ec ? folder : real).lexically_relative(root);
        if (!inside.empty() && *inside.begin() != "..") return true;
    }
    return false;
}

}  // namespace

std::filesystem::path WritablePlace(const std::filesystem::path& besideProgram, const std::filesystem::path& userFolder) {
    const QFileInfo folder(QStringFromPath(besideProgram.parent_path()));
    if (folder.isDir() && folder.isWritable() && !InstalledForEveryone(besideProgram.parent_path())) return besideProgram;
    if (userFolder.empty()) return UserConfigFolder() / besideProgram.filename();
    const std::filesystem::path& place = userFolder;
    QDir().mkpath(QStringFromPath(place));
    return place / besideProgram.filename();
}

}  // namespace platform
