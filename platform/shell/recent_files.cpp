// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/recent_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

#include "platform/shell/app_shell.h"

namespace platform {

namespace {

// One path a line; trimming drops the CR of a CR LF line, blank lines are skipped, and a missing
// or unreadable list file gives an empty vector.
std::vector<std::filesystem::path> ReadList(const std::filesystem::path& listFile) {
    std::vector<std::filesystem::path> files;
    QFile in(QStringFromPath(listFile));
    if (!in.open(QIODevice::ReadOnly)) return files;
    for (const QByteArray& line : in.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty()) files.push_back(PathFromQString(text));
    }
    return files;
}

}  // namespace

std::vector<std::filesystem::path> ReadRecentFiles(const std::filesystem::path& listFile) {
    std::vector<std::filesystem::path> files = ReadList(listFile);
    // Missing files are dropped before the list is cut, so ten entries with two of them gone still
    // give eight.
    files.erase(std::remove_if(files.begin(), files.end(), [](const auto& f) { return !FileExists(f); }), files.end());
    if (files.size() > kRecentFilesKept) files.resize(kRecentFilesKept);
    return files;
}

bool RememberRecentFile(const std::filesystem::path& listFile, const std::filesystem::path& opened) {
    std::error_code ec;
    // Stored absolute, so the same file opened through a relative path matches its earlier entry;
    // paths are compared as text, not by resolving links.
    const std::filesystem::path absolute = std::filesystem::absolute(opened, ec);
    if (ec) return false;
    std::vector<std::filesystem::path> files = ReadList(listFile);
    files.erase(std::remove(files.begin(), files.end(), absolute), files.end());
    files.insert(files.begin(), absolute);
    if (files.size() > kRecentFilesKept) files.resize(kRecentFilesKept);

    // The folder is created on first use; QSaveFile writes a temporary file and replaces the list
    // only on commit, so a failed write leaves the old list as it was.
    QDir().mkpath(QStringFromPath(listFile.parent_path()));
    QSaveFile out(QStringFromPath(listFile));
    if (!out.open(QIODevice::WriteOnly)) return false;
    for (const auto& file : files) out.write(QStringFromPath(file).toUtf8() + '\n');
    return out.commit();
}

}  // namespace platform
