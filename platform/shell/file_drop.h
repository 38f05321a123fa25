// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Files dropped on a window from the desktop's file manager: the window accepts a drag that carries exactly
// one local, existing regular file while `welcome` says a drop may open something now, and hands the
// dropped file to `open`, which runs as one guarded event.

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>

class QMimeData;
class QWidget;

namespace platform {

// The one existing local file a drag carries, if it carries exactly one.
std::optional<std::filesystem::path> DroppedFile(const QMimeData* data);

// Makes `window` accept file drops everywhere on it (its children stop taking drops of their own); the
// filter lives as long as the window.
void AcceptFileDrops(QWidget* window, std::function<bool()> welcome,
                     std::function<void(const std::filesystem::path&)> open);

}  // namespace platform
