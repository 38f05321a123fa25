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

std::filesystem::path WritablePlace(const std::filesystem::path& besideProgram, const std::filesystem::path& userFolder) {
    const QFileInfo folder(QStringFromPath(besideProgram.parent_path()));
    if (folder.isDir() && folder.isWritable()) return besideProgram;
    if (userFolder.empty()) return UserConfigFolder() / besideProgram.filename();
    const std::filesystem::path& place = userFolder;
    QDir().mkpath(QStringFromPath(place));
    return place / besideProgram.filename();
}

}  // namespace platform
