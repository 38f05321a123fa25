// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Texts that the windows show. QVF_UI_TEXT marks one so that the translation tools find it under the
// program's name; the text itself is the one this code uses, and a window looks up its translation at run
// time. A text that holds values has them as %1, %2, ..., so that a translation may put them elsewhere.

#include <initializer_list>
#include <string>
#include <vector>

#define QVF_UI_TEXT(program, text) text

namespace qvf {

// `text` with each %1 .. %9 replaced by that argument; any other % stays.
inline std::string WithArguments(const std::string& text, std::initializer_list<std::string> arguments) {
    const std::vector<std::string> values(arguments);
    std::string filled;
    for (size_t at = 0;;) {
        const size_t mark = text.find('%', at);
        filled += text.substr(at, mark - at);
        if (mark == std::string::npos) return filled;
        const size_t which = mark + 1 < text.size() ? size_t(text[mark + 1] - '1') : values.size();
        if (which < values.size()) {
            filled += values[which];
            at = mark + 2;
        } else {
            filled += '%';
            at = mark + 1;
        }
    }
}

}  // namespace qvf
