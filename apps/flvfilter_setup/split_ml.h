// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Bilingual texts: every text the installer shows is kept as "English|Japanese" and one half is picked at
// run time by the language index the build sets when the window is created.

#include <QString>
#include <cstdint>

class QWidget;

namespace flvfilter_setup {

// 0 English, 1 Japanese. It starts at 2, which selects nothing, so a text picked before the build has set
// its language is reported instead of silently shown in one of them.
extern std::int32_t MLType;

// Sets the language index; 2 or more falls back to English, negative values are kept (and then reported).
void SetMLType(std::int32_t n);

// The half of `s` that MLType selects: before the first bar for English, everything after it for Japanese.
// A text without a bar, or an index that selects nothing, is a fault of the program: it is reported in a
// message box, the program is asked to end, and the empty text is returned.
QString GetMLStr(const QString& s);

// Replaces the caption of a window, group box or button by its half for the current language.
void TranslateCaption(QWidget* control);

// Whether a fatal text fault has asked the program to end. The end itself comes once the current event
// has been handled.
bool ProgramEndRequested();
void ClearProgramEndRequest();

}  // namespace flvfilter_setup
