// SPDX-License-Identifier: GPL-2.0-or-later
// Qt's own Japanese translation: once a Japanese program has loaded it, the standard buttons of its message
// boxes read as a Japanese desktop shows them. (A program of its own: the translation stays installed.)

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/shell/app_shell.h"

namespace {

QString ButtonText(QMessageBox::StandardButton which) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    return box.button(which)->text().remove('&');
}

TEST(QtJapaneseTranslation, StandardButtonsReadJapaneseOnceLoaded) {
    int argc = 1;
    char name[] = "platform_shell_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    ASSERT_EQ(ButtonText(QMessageBox::Cancel), "Cancel");  // Qt's built-in English before

    ASSERT_TRUE(platform::UseQtJapaneseTranslation());
    // Japanese buttons carry their mnemonic in brackets, as in "はい(Y)"; "OK" reads the same in both.
    const struct {
        QMessageBox::StandardButton Button;
        const char* Japanese;
    } cases[] = {{QMessageBox::Yes, "はい"}, {QMessageBox::No, "いいえ"}, {QMessageBox::Cancel, "キャンセル"}};
    for (const auto& c : cases) {
        const QString text = ButtonText(c.Button);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Japanese))) << text.toStdString();
    }
}

}  // namespace
