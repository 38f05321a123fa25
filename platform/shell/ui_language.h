// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The language of the windows. Their texts are written in Japanese; every other desktop gets the English
// translation, which is built into the programs. The environment chooses as gettext programs do: LANGUAGE (a
// colon-separated list; its first Japanese or English entry counts), then the first set of LC_ALL,
// LC_MESSAGES and LANG; with none of them set, English.

#include <functional>

namespace platform {

enum class UiLanguage { Japanese, English };

// The language the environment asks for; `variable` returns a variable's value, or null when it is not set.
UiLanguage LanguageFromEnvironment(const std::function<const char*(const char*)>& variable);

// Installs the translations of `language` for the whole program: Qt's own Japanese texts for the standard
// buttons and dialogs, or the programs' English texts. Called once at start-up, before any window is made.
// Returns false when a translation could not be loaded (the texts then stay as written).
bool UseLanguage(UiLanguage language);

// UseLanguage with the language of the process's environment; returns the language chosen.
UiLanguage UseUserLanguage();

}  // namespace platform
