// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Prompts for tests: every dialog and message box is answered from a script and recorded, so no real modal
// dialog ever opens. A prompt with no scripted answer is answered with "cancel" (dialogs) or the box's
// first button, and recorded all the same.

#include <deque>
#include <string>

#include "platform/shell/user_prompts.h"

namespace platform {

class ScriptedPrompts final : public UserPrompts {
public:
    struct Shown {
        enum class Kind { OpenDialog, SaveDialog, Message, Error, Text, Progress } kind;
        std::string Text;     // message or progress text, or the dialog's filter
        std::string Caption;  // message caption, or the dialog's title
        std::string DefaultExtension;
        MessageIcon Icon = MessageIcon::None;  // message boxes
        MessageButtons Buttons = MessageButtons::Ok;
        std::string InitialDirectory = {};  // dialogs
        std::string InitialFileName = {};
    };

    ScriptedPrompts() { SetPrompts(this); }
    ~ScriptedPrompts() override { SetPrompts(nullptr); }

    // Answers for the next file dialogs, in order: a path, or nullopt for cancel.
    void QueueFile(std::optional<std::filesystem::path> answer) { files_.push_back(std::move(answer)); }
    void QueueMessageResult(MessageResult result) { results_.push_back(result); }
    // Answers for the next text prompts: a text, or nullopt for cancel. Unscripted, a prompt is answered
    // with the text it starts with.
    void QueueText(std::optional<std::string> answer) { texts_.push_back(std::move(answer)); }

    // The next progress dialog is cancelled by the user at its `update`th update (counting from 1).
    void QueueProgressCancel(int update) { progressCancels_.push_back(update); }
    // Updates of every progress dialog so far, in order.
    const std::vector<double>& ProgressUpdates() const { return progressUpdates_; }

    const std::vector<Shown>& shown() const { return shown_; }
    std::vector<std::string> Messages() const;  // texts of message boxes and error boxes, in order
    std::vector<std::string> Errors() const;    // texts of error boxes only
    int CountOf(Shown::Kind kind) const;

    std::optional<std::filesystem::path> ChooseOpenFile(QWidget*, const FileDialogRequest& request) override;
    std::optional<std::filesystem::path> ChooseSaveFile(QWidget*, const FileDialogRequest& request) override;
    MessageResult ShowMessage(QWidget*, const MessageRequest& request) override;
    void ShowError(QWidget*, const std::string& message) override;
    std::optional<std::string> AskText(QWidget*, const TextRequest& request) override;
    std::unique_ptr<ProgressPrompt> StartProgress(QWidget*, const ProgressRequest& request) override;

private:
    std::optional<std::filesystem::path> NextFile();
    std::deque<std::optional<std::filesystem::path>> files_;
    std::deque<MessageResult> results_;
    std::deque<std::optional<std::string>> texts_;
    std::deque<int> progressCancels_;
    std::vector<double> progressUpdates_;
    std::vector<Shown> shown_;
};

}  // namespace platform
