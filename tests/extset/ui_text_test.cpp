// SPDX-License-Identifier: GPL-2.0-or-later
// Filling a window text's placeholders: what a translation moves, the values follow.

#include <gtest/gtest.h>

#include "container/ui_text.h"

namespace {

TEST(WithArguments, PutsEachValueWhereItsPlaceholderStands) {
    const struct {
        const char* Text;
        std::initializer_list<std::string> Values;
        const char* Filled;
    } cases[] = {
        {"計測中です… %1/%2フレーム", {"3", "25"}, "計測中です… 3/25フレーム"},
        {"%2 of %1 frames", {"3", "25"}, "25 of 3 frames"},              // reordered by a translation
        {"saved %1\r\nqvf encode \"%1\"", {"/a b.ini"}, "saved /a b.ini\r\nqvf encode \"/a b.ini\""},
        {"%1%", {"50"}, "50%"},                                          // a percent sign after a value
        {"100% %3 %0 %", {"x"}, "100% %3 %0 %"},                          // no value of that number: kept
        {"%1", {"%2"}, "%2"},                                            // a value is not filled again
        {"", {"x"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qvf::WithArguments(c.Text, c.Values), c.Filled) << c.Text;
}

}  // namespace
