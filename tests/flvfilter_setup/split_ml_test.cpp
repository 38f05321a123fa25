// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/split_ml.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/shell/scripted_prompts.h"
#include "tests/flvfilter_setup/installer_test_support.h"

namespace flvfilter_setup {
namespace {

using test::CaseName;
using test::NamedCase;

constexpr int kNeverSet = 2;  // the language index before the window has set it

class BilingualText : public ::testing::Test {
protected:
    void SetUp() override {
        // An end asked for by an earlier test must not end this one's event loop.
        QCoreApplication::sendPostedEvents();
        ClearProgramEndRequest();
    }
    void TearDown() override {
        ClearProgramEndRequest();
        MLType = kNeverSet;
    }
    platform::ScriptedPrompts prompts_;
};

struct PickCase : NamedCase {
    std::int32_t language;  // passed to SetMLType, or kNeverSet to leave the start value
    QString text;
    QString expected;
    QString fatal;  // the message shown, empty when the text is picked without fault
};

class PickHalf : public BilingualText, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickHalf, PicksTheHalfOrReportsTheFault) {
    const PickCase& c = GetParam();
    if (c.language == kNeverSet)
        MLType = kNeverSet;
    else
        SetMLType(c.language);

    EXPECT_EQ(GetMLStr(c.text), c.expected);

    if (c.fatal.isEmpty()) {
        EXPECT_TRUE(prompts_.Messages().empty());
        EXPECT_FALSE(ProgramEndRequested());
    } else {
        EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{c.fatal.toStdString()});
        EXPECT_TRUE(ProgramEndRequested());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PickHalf,
    ::testing::Values(
        PickCase{"CaptionEnglish", 0, "Install|インストール", "Install", {}},
        PickCase{"CaptionJapanese", 1, "Install|インストール", "インストール", {}},
        PickCase{"FirstBarSplitsEnglish", 0, "A|B|C", "A", {}},
        PickCase{"FurtherBarsBelongToJapanese", 1, "A|B|C", "B|C", {}},
        PickCase{"LeadingBarGivesEmptyEnglish", 0, "|B", "", {}},
        PickCase{"TrailingBarGivesEmptyJapanese", 1, "A|", "", {}},
        PickCase{"NoBarIsFatal", 0, "Install", "", "FatalError: GetMLStr(Install); is not sepchar."},
        PickCase{"NoBarIsFatalInJapaneseToo", 1, "インストール", "", "FatalError: GetMLStr(インストール); is not sepchar."},
        PickCase{"UseBeforeSetIsFatal", kNeverSet, "A|B", "", "FatalError: MLType=2 is not defined."},
        PickCase{"IndexAboveRangeSelectsEnglish", 5, "A|B", "A", {}},
        PickCase{"NegativeIndexIsFatal", -1, "A|B", "", "FatalError: MLType=-1 is not defined."},
        // ポ ends in the byte 0x7C in Shift-JIS; it must not be taken for the bar.
        PickCase{"CharacterWithBarTrailByteEnglish", 0, "ポ|ポート", "ポ", {}},
        PickCase{"CharacterWithBarTrailByteJapanese", 1, "ポ|ポート", "ポート", {}}),
    CaseName());

TEST_F(BilingualText, FatalFaultEndsTheProgramOnlyAfterTheCurrentEvent) {
    SetMLType(0);
    bool restOfEventRan = false;
    QTimer::singleShot(0, [&] {
        GetMLStr("Install");
        restOfEventRan = true;
    });
    QTimer safety;  // ends the loop only if the program's end never comes
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(5000);
    QElapsedTimer clock;
    clock.start();

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(restOfEventRan);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(BilingualText, TranslateCaptionSetsEachKindOfCaption) {
    SetMLType(1);
    QWidget form;
    form.setWindowTitle("Tool|ツール");
    auto* group = new QGroupBox("Group|グループ", &form);
    auto* radio = new QRadioButton("Choice|選択", group);
    auto* button = new QPushButton("Install|インストール", &form);

    for (QWidget* control : std::initializer_list<QWidget*>{&form, group, radio, button}) TranslateCaption(control);

    EXPECT_EQ(form.windowTitle(), "ツール");
    EXPECT_EQ(group->title(), "グループ");
    EXPECT_EQ(radio->text(), "選択");
    EXPECT_EQ(button->text(), "インストール");
    EXPECT_TRUE(prompts_.Messages().empty());
}

}  // namespace
}  // namespace flvfilter_setup
