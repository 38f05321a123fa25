// Opening a source: at start-up, and when a video is dropped on the window in place of the current one.
#include <QApplication>
#include <cmath>
#include <stdexcept>

#include "apps/qvfenc_extset/main_win.h"
#include "extset/settings_file.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/user_prompts.h"
#include "platform/video/probe_error_text.h"

namespace qvfenc_extset {

std::string TMain::OpenSource(const std::filesystem::path& file) {
    if (!probe_->OpenSourceVideo(file)) return probe_->GetProbeErrorText();
    const double rate = probe_->Info().VideoFrameRate;
    if (!(rate > 0 && std::isfinite(rate))) {  // a source that cannot be positioned
        return platform::video::ProbeErrorText(platform::video::kErrorReadVideoInfo,
                                               platform::video::kCodeInvalidMediaType);
    }
    return {};
}

void TMain::AcceptVideoDrops() {
    // The encoding and the size estimate run in dialogs of their own: while one is open the job stays.
    platform::AcceptFileDrops(
        this, [this] { return startupDone_ && !QApplication::activeModalWidget(); },
        [this](const std::filesystem::path& file) { OpenDroppedVideo(file); });
}

void TMain::OpenDroppedVideo(const std::filesystem::path& file) {
    if (JobUnsaved()) {
        const std::string question = "現在の設定は保存されていません。\r\n" + qvf::PathText(file.filename()) +
                                     " を開くと、切り抜き・明るさ・範囲などの設定は失われます。\r\n開きますか？";
        if (platform::Prompts().ShowMessage(this, {question, kTitle, platform::MessageButtons::YesNo,
                                                   platform::MessageIcon::Question}) != platform::MessageResult::Yes) {
            return;
        }
    }
    probe_->ReleaseSourceVideo();
    if (const std::string error = OpenSource(file); !error.empty()) {
        platform::Prompts().ShowMessage(this, {qvf::PathText(file) + "\r\n" + error, kTitle});
        // The current video and its job stay.
        if (const std::string again = OpenSource(VideoFileName); !again.empty()) {
            throw std::runtime_error(qvf::PathText(VideoFileName) + ": " + again);
        }
        return;
    }
    VideoFileName = file;
    StartupTimerTimer();
}

}  // namespace qvfenc_extset
