// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The seam between a program and the dialogs it shows: file-open and file-save dialogs, message boxes and
// the toolkit's default error box (both boxes in the middle of the screen), a line of text to type, the
// progress of work done while the user waits. Programs
// call Prompts(); the real implementation opens Qt dialogs, the scripted one (tests) answers from a queue and
// records what was shown.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform {

struct FileDialogRequest {
    std::string Title;
    std::string Filter;            // "Description (*.ext)|*.ext|..." pairs, as the programs state them
    std::string DefaultExtension;  // without the dot
    std::filesystem::path InitialDirectory;
    std::string InitialFileName;
    bool ConfirmOverwrite = true;  // save dialogs: ask before an existing file is chosen
};

struct TextRequest {
    std::string Caption;
    std::string Prompt;  // what to type, above the field
    std::string Text;    // the field's text at the start
};

struct ProgressRequest {
    std::string Text;        // what is being done, above the bar
    std::string Caption;
    std::string CancelText;  // the cancel button's text; empty for none
    int ShowAfterMs = 500;   // the dialog appears only when the work looks like lasting longer than this
};

// A modal progress dialog for work done on the calling thread between its updates (Qt's QProgressDialog).
class ProgressPrompt {
public:
    virtual ~ProgressPrompt() = default;
    // `fraction` of the work done (0 to 1); the windows repaint meanwhile. False once the user cancelled.
    virtual bool Update(double fraction) = 0;
};

enum class MessageButtons { Ok, OkCancel, YesNo, YesCancel, YesNoCancel, Abort };  // Abort: one "abort" button
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageResult { Ok, Cancel, Yes, No };

struct MessageRequest {
    std::string Text;
    std::string Caption;
    MessageButtons Buttons = MessageButtons::Ok;
    MessageIcon Icon = MessageIcon::None;
};

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // The chosen file, or nothing when the user cancels.
    virtual std::optional<std::filesystem::path> ChooseOpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<std::filesystem::path> ChooseSaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual MessageResult ShowMessage(QWidget* parent, const MessageRequest& request) = 0;
    // A line of text typed by the user, or nothing when the user cancels.
    virtual std::optional<std::string> AskText(QWidget* parent, const TextRequest& request) = 0;
    // The default error box for an unexpected failure: the message as it stands, one OK button.
    virtual void ShowError(QWidget* parent, const std::string& message) = 0;
    // The dialog closes when the returned object is destroyed.
    virtual std::unique_ptr<ProgressPrompt> StartProgress(QWidget* parent, const ProgressRequest& request) = 0;
};

// The prompts in force: the Qt dialogs unless a test installed others.
UserPrompts& Prompts();
// Installs other prompts (tests); passing nullptr restores the Qt dialogs. The caller keeps ownership.
void SetPrompts(UserPrompts* prompts);

// Splits a "Description|pattern|Description|pattern" filter into Qt's "Description (pattern);;..." form.
std::string ToQtFilter(const std::string& filter);

}  // namespace platform
