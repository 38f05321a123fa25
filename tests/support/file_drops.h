// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Dragging files onto a window as a file manager does, through Qt's own drag and drop events.

#include <filesystem>
#include <vector>

class QWidget;

namespace qvf::test {

// Sends the drag-enter event of a drag carrying `files` (as local file URLs) over the middle of `window`, to
// the widget there that Qt would send it to (the child there or its nearest parent taking drops); whether
// it is accepted.
bool DragOver(QWidget* window, const std::vector<std::filesystem::path>& files);

// Drags `files` over the window and, when it accepts them, drops them there; whether the drop was accepted.
// What the window does with the drop may follow once pending events are processed.
bool DropOn(QWidget* window, const std::vector<std::filesystem::path>& files);

}  // namespace qvf::test
