// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/shell/scripted_prompts.h"

#include <algorithm>

namespace platform {

// Each file dialog takes the oldest queued answer; a queued nullopt and an empty queue both mean
// the dialog was cancelled.
std::optional<std::filesystem::path> ScriptedPrompts::NextFile() {
    if (files_.empty()) return std::nullopt;
    auto answer = std::move(files_.front());
    files_.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedPrompts::ChooseOpenFile(QWidget*, const FileDialogRequest& r) {
    shown_.push_back({Shown::Kind::OpenDialog, r.Filter, r.Title, r.DefaultExtension, MessageIcon::None, MessageButtons::Ok,
                      r.InitialDirectory.string(), r.InitialFileName});
    return NextFile();
}

std::optional<std::filesystem::path> ScriptedPrompts::ChooseSaveFile(QWidget*, const FileDialogRequest& r) {
    shown_.push_back({Shown::Kind::SaveDialog, r.Filter, r.Title, r.DefaultExtension, MessageIcon::None, MessageButtons::Ok,
                      r.InitialDirectory.string(), r.InitialFileName});
    return NextFile();
}

MessageResult ScriptedPrompts::ShowMessage(QWidget*, const MessageRequest& r) {
    shown_.push_back({Shown::Kind::Message, r.Text, r.Caption, {}, r.Icon, r.Buttons});
    // Queued results are taken in order whatever the box's buttons; only with none queued does the
    // switch choose: Ok for Ok and OkCancel, Cancel for Abort, Yes for every Yes box.
    if (!results_.empty()) {
        MessageResult result = results_.front();
        results_.pop_front();
        return result;
    }
    switch (r.Buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return MessageResult::Ok;
        case MessageButtons::Abort: return MessageResult::Cancel;
        default: return MessageResult::Yes;
    }
}

void ScriptedPrompts::ShowError(QWidget*, const std::string& message) {
    shown_.push_back({Shown::Kind::Error, message, {}, {}});
}

std::optional<std::string> ScriptedPrompts::AskText(QWidget*, const TextRequest& r) {
    shown_.push_back({Shown::Kind::Text, r.Prompt, r.Caption, {}});
    if (texts_.empty()) return r.Text;
    auto answer = std::move(texts_.front());
    texts_.pop_front();
    return answer;
}

std::unique_ptr<ProgressPrompt> ScriptedPrompts::StartProgress(QWidget*, const ProgressRequest& r) {
    // Buttons records OkCancel when the request offers a cancel button, Ok otherwise.
    shown_.push_back({Shown::Kind::Progress, r.Text, r.Caption, {}, MessageIcon::None,
                      r.CancelText.empty() ? MessageButtons::Ok : MessageButtons::OkCancel});
    class Scripted final : public ProgressPrompt {
    public:
        // updates_ refers to the owner's progressUpdates_, so the ScriptedPrompts must outlive
        // every prompt it hands out.
        Scripted(std::vector<double>& updates, int cancelAt) : updates_(updates), cancelAt_(cancelAt) {}
        bool Update(double fraction) override {
            updates_.push_back(fraction);
            // Every fraction is recorded, cancelled or not. With cancelAt_ 3 the first two updates
            // return true and the third and every later one false; with cancelAt_ 0 no update
            // cancels.
            return ++count_ != cancelAt_ && !(cancelAt_ > 0 && count_ > cancelAt_);
        }

    private:
        std::vector<double>& updates_;
        int cancelAt_;
        int count_ = 0;
    };
    int cancelAt = 0;
    // A queued cancel is consumed only by a progress prompt with a cancel button; one without
    // leaves it for the next that has one.
    if (!progressCancels_.empty() && !r.CancelText.empty()) {
        cancelAt = progressCancels_.front();
        progressCancels_.pop_front();
    }
    return std::make_unique<Scripted>(progressUpdates_, cancelAt);
}

std::vector<std::string> ScriptedPrompts::Messages() const {
    std::vector<std::string> out;
    for (const auto& s : shown_)
        if (s.kind == Shown::Kind::Message || s.kind == Shown::Kind::Error) out.push_back(s.Text);
    return out;
}

std::vector<std::string> ScriptedPrompts::Errors() const {
    std::vector<std::string> out;
    for (const auto& s : shown_)
        if (s.kind == Shown::Kind::Error) out.push_back(s.Text);
    return out;
}

// Counts every recorded prompt of that kind, whether it was scripted or answered by default.
int ScriptedPrompts::CountOf(Shown::Kind kind) const {
    return int(std::count_if(shown_.begin(), shown_.end(), [kind](const Shown& s) { return s.kind == kind; }));
}

}  // namespace platform
