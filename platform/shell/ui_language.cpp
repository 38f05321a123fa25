// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/ui_language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <string_view>

#include "platform/shell/app_shell.h"

namespace platform {

namespace {

// Only the first two letters decide: "ja_JP.UTF-8" and "ja" are Japanese; a value shorter than two
// letters compares only what it has.
bool IsJapanese(std::string_view locale) { return locale.substr(0, 2) == "ja"; }
bool IsEnglish(std::string_view locale) { return locale.substr(0, 2) == "en"; }

// The translators stay installed for the program's life: the application owns them.
bool InstallTranslator(const QString& file, const QString& folder) {
    // A translator that fails to load is deleted, and nothing is installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file, folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace

// LANGUAGE, a colon-separated preference list, wins when one of its entries is Japanese or
// English: "de:ja:en" gives Japanese, skipping de. Without such an entry, the first non-empty of
// LC_ALL, LC_MESSAGES and LANG decides, any value but ja meaning English, so "C" gives English;
// with none set, English.
UiLanguage LanguageFromEnvironment(const std::function<const char*(const char*)>& variable) {
    const char* list = variable("LANGUAGE");
    if (list && *list) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (IsJapanese(entry)) return UiLanguage::Japanese;
            if (IsEnglish(entry)) return UiLanguage::English;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = variable(name);
        if (value && *value) return IsJapanese(value) ? UiLanguage::Japanese : UiLanguage::English;
    }
    return UiLanguage::English;
}

// Returns false when no translation could be installed.
bool UseLanguage(UiLanguage language) {
    if (language == UiLanguage::Japanese) return UseQtJapaneseTranslation();
    // Built into the program; the installed copy stands in for a build without it.
    return InstallTranslator(QStringLiteral("qvf_en"), QStringLiteral(":/i18n")) ||
           InstallTranslator(QStringLiteral("qvf_en"), QStringLiteral(QVF_TRANSLATIONS_DIR));
}

UiLanguage UseUserLanguage() {
    // The chosen language is returned even when its translation could not be installed.
    const UiLanguage language = LanguageFromEnvironment([](const char* name) { return std::getenv(name); });
    UseLanguage(language);
    return language;
}

}  // namespace platform
