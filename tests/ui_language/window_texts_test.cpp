// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' texts in the language the program is started in: built once with QVF_TEST_JAPANESE (the
// texts as written, and Qt's own Japanese buttons) and once without (English throughout, not one Japanese
// character left). Each case names a text by where it stands and gives it in both languages.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/qvfenc_extset/encode_win.h"
#include "apps/qvfenc_extset/size_chk_win.h"
#include "apps/qvfshow/main_win.h"
#include "apps/qvfsplit/main_win.h"
#include "extset/settings_file.h"
#include "platform/shell/ui_language.h"
#include "playback/position_text.h"
#include "tests/qvfenc_extset/window_fixture.h"
#include "tests/qvfsplit/tool_test_support.h"

namespace qvf::test {
namespace {

#ifdef QVF_TEST_JAPANESE
constexpr bool kJapanese = true;
#else
constexpr bool kJapanese = false;
#endif

// Starts the application as the programs start, in the language of this build.
const bool languageChosen = [] {
    qputenv("LANGUAGE", kJapanese ? "ja" : "en");
    qputenv("QVF_TEST_OWN_LANGUAGE", "1");  // the shared start-up then follows LANGUAGE
    return true;
}();

bool HasJapanese(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every text a window shows: its title, its menus, buttons, labels and group titles.
std::vector<QString> TextsOf(const QWidget* window) {
    std::vector<QString> texts{window->windowTitle()};
    std::function<void(const QMenu*)> menu = [&](const QMenu* m) {
        texts.push_back(m->title());
        for (const QAction* a : m->actions()) {
            if (a->menu()) menu(a->menu());
            else if (!a->isSeparator()) texts.push_back(a->text());
        }
    };
    for (const QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (const QAction* a : bar->actions()) a->menu() ? menu(a->menu()) : texts.push_back(a->text());
    for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) texts.push_back(b->text());
    for (const QLabel* l : window->findChildren<QLabel*>()) texts.push_back(l->text());
    for (const QGroupBox* g : window->findChildren<QGroupBox*>()) texts.push_back(g->title());
    return texts;
}

bool Contains(const std::vector<QString>& texts, const char* text) {
    const QString wanted = QString::fromUtf8(text);
    for (const QString& t : texts)
        if (t == wanted || t.split('\n').contains(wanted)) return true;
    return false;
}

struct Expected {
    const char* Japanese;
    const char* English;
};

struct WindowCase {
    const char* Name;
    std::function<std::vector<QString>(ExtsetWindow&)> Texts;
    std::vector<Expected> Samples;  // a few of the texts, in both languages
};

std::vector<WindowCase> Windows() {
    return {
        {"settings window", [](ExtsetWindow& w) { return TextsOf(w.window.get()); },
         {{"qvfenc_extset.exe for ExtendSetting format0", "qvfenc_extset.exe for ExtendSetting format0"},
          {"ファイル (&F)", "&File"},
          {"拡張設定ファイルを保存 (&S)", "&Save extended settings..."},
          {"QVFファイルにエンコード (&E)", "&Encode to QVF..."},
          {"最近使ったファイル (&R)", "&Recent files"},
          {"ファイルサイズ試算 (&O)", "&Estimate file size..."},
          {"バージョン情報 (&A)", "&About"},
          {"エンコード設定", "Encoding settings"},
          {"ビデオクリッピング", "Crop"},
          {"開始", "In"},
          {"実機の見え方 (&P)", "Console &preview"},
          {"に設定", "here"}}},
        {"size estimate", [](ExtsetWindow& w) {
             auto& chk = *w.window->SizeChk;
             w.window->ExtendSetting.EndTimeSec = 4;
             QTest::mouseClick(chk.Start25frameBtn, Qt::LeftButton);
             for (int i = 0; i < 30 && chk.estimator().Running(); ++i) {
                 chk.ChkTimer->stop();
                 chk.ChkTimerTimer();
             }
             chk.ChkTimer->stop();
             return TextsOf(&chk);
         },
         {{"ファイルサイズ試算", "Estimate file size"},
          {"25枚", "25 frames"},
          {"試算結果", "Estimate"},
          {"音声ストリーム", "Audio stream"},
          {"エンコーダ出力サイズ", "Encoder output size"}}},
        {"encode progress", [](ExtsetWindow& w) { return TextsOf(new qvfenc_extset::TEncodeWin(w.window.get())); },
         {{"QVFファイルにエンコード", "Encode to QVF"}, {"キャンセル", "Cancel"}}},
    };
}

class WindowTexts : public ::testing::TestWithParam<size_t> {};

TEST_P(WindowTexts, AreInTheProgramsLanguage) {
    const WindowCase c = Windows()[GetParam()];
    ExtsetWindow w(320, 240, 25, 8);
    const std::vector<QString> texts = c.Texts(w);
    for (const Expected& e : c.Samples) {
        EXPECT_TRUE(Contains(texts, kJapanese ? e.Japanese : e.English)) << c.Name << ": " << e.English;
    }
    if (!kJapanese) {
        for (const QString& t : texts) EXPECT_FALSE(HasJapanese(t)) << c.Name << ": " << t.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowTexts, ::testing::Range<size_t>(0, 3));

// A longer label moves the crop's brightness slider aside; the Japanese one leaves it at its design place.
TEST(WindowLayout, TheBrightnessSliderStartsAfterItsLabel) {
    ExtsetWindow w(320, 240, 25, 8);
    const auto& m = *w.window;
    EXPECT_EQ(m.ClipBrightBar->geometry().right(), 173);
    if (kJapanese) {
        EXPECT_EQ(m.ClipBrightBar->geometry(), QRect(40, 88, 134, 25));
    } else {
        EXPECT_GT(m.ClipBrightBar->x(), m.Label11->geometry().right());
    }
}

// The message boxes the windows' tests reach, and Qt's own buttons.
TEST(MessageTexts, AreInTheProgramsLanguage) {
    ExtsetWindow w(320, 240, 25, 8);
    // Saving the settings elsewhere than beside the video is refused.
    w.prompts.QueueFile(w.dir / "elsewhere" / "clip.ini");
    w.window->extset1Click();
    ASSERT_EQ(w.prompts.Messages().size(), 1u);
    const auto played = [](qvf::playback::PlayerState s) {
        return qvfshow::TMain::tr(qvf::playback::StateMark(s)).toStdString();
    };
    const struct {
        std::string Shown;
        const char* Japanese;
        const char* English;
    } cases[] = {
        {w.prompts.Messages()[0], "元ビデオファイルと同じフォルダに保存してください。",
         "Save it in the folder of the source video."},
        {w.prompts.shown().back().Caption, "エラー", "Error"},  // after the save dialog
        {qvfshow::UnsupportedVersionText("m.qvf"),
         "対応していないバージョンです。\r\nm.qvf\r\nQVF0、QVF1、QVF2 のどの形式のムービーでもありません。",
         "This version is not supported.\r\nm.qvf\r\nThis is not a QVF0, QVF1 or QVF2 movie."},
        {qvfsplit::TMain::tr(qvfsplit::kNotSupported).toStdString(), "対応していないバージョンです。",
         "This version is not supported."},
        {qvf::SavedMessageText("/a/b.ini", qvfenc_extset::TMain::tr(qvf::kSavedMessage).toStdString()),
         "拡張設定ファイルを保存しました。\r\n/a/b.ini\r\n", "The extended settings have been saved.\r\n/a/b.ini\r\n"},
        {played(qvf::playback::PlayerState::Paused), "一時停止", "Paused"},
        {played(qvf::playback::PlayerState::Ended), "終了", "Ended"},
    };
    for (const auto& c : cases) {
        const std::string wanted = kJapanese ? c.Japanese : c.English;
        EXPECT_EQ(c.Shown.substr(0, wanted.size()), wanted);
    }

    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text().remove('&');
    EXPECT_TRUE(yes.startsWith(QString::fromUtf8(kJapanese ? "はい" : "Yes"))) << yes.toStdString();
}

// The player's commands as its context menu (and so its key table) lists them; the keys themselves are
// the same in both languages.
TEST(PlayerCommands, AreInTheProgramsLanguage) {
    EnsureApplication();
    qvfshow::TMainEnvironment environment;
    environment.SettingsFile = std::filesystem::temp_directory_path() / "qvf_ui_language_player.ini";
    environment.AudioOutput = platform::audio::OutputMode::Manual;
    qvfshow::TMain player(environment);
    std::unique_ptr<QMenu> menu(player.BuildContextMenu());
    std::vector<QString> labels;
    for (const QAction* action : menu->actions()) labels.push_back(action->text().section('\t', 0, 0));
    const Expected samples[] = {{"再生／一時停止", "Play / Pause"},
                                {"スナップショットを保存", "Save snapshot"},
                                {"次のムービー", "Next movie"},
                                {"キー一覧", "Keys"}};
    for (const Expected& e : samples) EXPECT_TRUE(Contains(labels, kJapanese ? e.Japanese : e.English)) << e.English;
    if (!kJapanese) {
        for (const QString& label : labels) EXPECT_FALSE(HasJapanese(label)) << label.toStdString();
    }
}

// A settings file that cannot be written is named in the error box, in the program's language.
TEST(MessageTexts, ASettingsFileThatCannotBeWrittenIsNamed) {
    ExtsetWindow w(320, 240, 25, 8);
    const auto ini = w.dir / "clip.avi.ini";
    std::ofstream(ini) << "[X]\r\n";
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
    w.prompts.QueueFile(ini);
    std::string shown;
    try {
        w.window->extset1Click();
    } catch (const std::exception& e) {
        shown = e.what();
    }
    std::filesystem::permissions(ini, std::filesystem::perms::owner_all);
    EXPECT_EQ(shown, kJapanese ? ini.string() + " に書き込めません" : "Cannot write to " + ini.string());
}

#ifndef QVF_TEST_JAPANESE  // the same in both builds: run once
// The environment's choice, as gettext programs make it.
TEST(LanguageChoice, FollowsLanguageThenTheLocaleVariables) {
    using platform::UiLanguage;
    const struct {
        const char *Language, *All, *Messages, *Lang;
        UiLanguage Chosen;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, UiLanguage::English},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", UiLanguage::English},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", UiLanguage::English},
        {nullptr, nullptr, nullptr, "C", UiLanguage::English},
        {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", UiLanguage::Japanese},
        {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", UiLanguage::English},
        {nullptr, "", "", "ja_JP", UiLanguage::Japanese},  // empty means not set
        {"ja", "en_US.UTF-8", nullptr, nullptr, UiLanguage::Japanese},
        {"en", nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::English},
        {"fr:ja:en", nullptr, nullptr, "en_US.UTF-8", UiLanguage::Japanese},  // the first we have counts
        {"de:fr", nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},    // none we have: the locale
        {"ja_JP", nullptr, nullptr, nullptr, UiLanguage::Japanese},
        {"", nullptr, nullptr, "ja_JP.UTF-8", UiLanguage::Japanese},
    };
    for (const auto& c : cases) {
        const auto variable = [&](const char* name) -> const char* {
            const std::string n = name;
            return n == "LANGUAGE" ? c.Language : n == "LC_ALL" ? c.All : n == "LC_MESSAGES" ? c.Messages : c.Lang;
        };
        EXPECT_EQ(platform::LanguageFromEnvironment(variable), c.Chosen)
            << (c.Language ? c.Language : "-") << " " << (c.All ? c.All : "-") << " "
            << (c.Messages ? c.Messages : "-") << " " << (c.Lang ? c.Lang : "-");
    }
}
#endif

}  // namespace
}  // namespace qvf::test
