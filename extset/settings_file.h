// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The extended-settings file: an INI file naming the source video (in the same folder) and carrying the job
// of the settings tool, which the encoder reads instead of the video. Writing updates the keys in place and
// keeps every other section, key and comment; a new file has CR LF line ends.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "extset/extend_setting.h"
#include "files/atomic_save.h"
#include "container/ui_text.h"

namespace qvf {

inline constexpr const char* kOtherFolderText = QVF_UI_TEXT("qvfenc_extset", "元ビデオファイルと同じフォルダに保存してください。");
// The message after a save; each "%1" stands for the file's whole path.
inline constexpr const char* kSavedMessage = QVF_UI_TEXT(
    "qvfenc_extset",
    "拡張設定ファイルを保存しました。\r\n%1"
    "\r\n\r\nこのジョブは「ファイル」メニューの「QVFファイルにエンコード」でエンコードできます。"
    "コマンドラインでは元ビデオファイルではなく、この拡張設定ファイルを qvf encode に渡してください:\r\n"
    "qvf encode \"%1\"");

// A settings file that cannot be written or read; what() is the text the window shows. A write that failed
// also says why in English, for the command line (Reason: "the file is read-only", "cannot write the
// temporary file: No space left on device").
class SettingsFileError : public std::runtime_error {
public:
    explicit SettingsFileError(const std::string& text, std::string reason = {})
        : std::runtime_error(text), reason_(std::move(reason)) {}
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// The file the save dialog proposes: the video's whole name with ".ini" appended (clip.avi.ini).
std::filesystem::path ProposedSettingsFile(const std::filesystem::path& video);

// Whether a file given to a command is read as a settings file rather than as a video: its name ends in
// ".ini", any case.
bool IsSettingsFileName(const std::filesystem::path& file);

// Whether the settings file lies in the video's folder. The folders are compared as exact strings (case
// included) after making both absolute and resolving links, "." and "..".
bool InVideoFolder(const std::filesystem::path& settingsFile, const std::filesystem::path& video);

// Writes the keys ID and VideoFilename of [System] and the job's ten keys of [ExtendSetting], in that order.
// Throws SettingsFileError "NAME に書き込めません" (with the Reason) when the file is read-only or cannot be
// written; the file is then left as it was.
// `steps` are the disk's (the system's, or a test's).
void WriteExtendSettingFile(const std::filesystem::path& iniFile, const std::string& videoBareName,
                            const TExtendSetting& setting, files::SaveSteps& steps);

// The text of the box that confirms a save: the file, and how to encode it (the window's encode command, or
// `qvf encode` given the settings file rather than the video).
std::string SavedMessageText(const std::filesystem::path& iniFile, const std::string& message = kSavedMessage);

struct ExtendSettingFile {
    std::filesystem::path Video;  // VideoFilename in the settings file's folder
    TExtendSetting Setting;
};

// Reads a settings file. Throws SettingsFileError naming the file and the key when the identifier is not
// ours, a key is missing or holds no number, or VideoFilename is not a bare file name.
ExtendSettingFile ReadExtendSettingFile(const std::filesystem::path& iniFile);

}  // namespace qvf
