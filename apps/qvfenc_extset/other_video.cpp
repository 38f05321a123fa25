// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a source: at start-up, and another one in place of the current one, dropped on the window or
// chosen among the recent videos.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <cmath>
#include <stdexcept>

#include "apps/qvfenc_extset/main_win.h"
#include "container/path_text.h"
#include "extset/settings_file.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/recent_files.h"
#include "platform/shell/user_prompts.h"
#include "source/probe_error_text.h"

namespace qvfenc_extset {

std::string TMain::OpenSource(const std::filesystem::path& file, bool cancellable) {
    std::unique_ptr<platform::ProgressPrompt> progress;
    probe_->SetOpenProgress([&](double fraction) {
        if (!progress) {
            progress = platform::Prompts().StartProgress(
                this, {tr("動画を調べています…\n%1\nキーフレームの索引がないため、ファイル全体を読んでいます。")
                           .arg(QString::fromStdString(qvf::PathText(file.filename())))
                           .toStdString(),
                       kTitle, cancellable ? tr("キャンセル").toStdString() : ""});
        }
        return progress->Update(fraction);
    });
    const bool opened = probe_->OpenSourceVideo(file);
    probe_->SetOpenProgress({});
    progress.reset();
    if (!opened) return probe_->GetProbeErrorText();
    const double rate = probe_->Info().VideoFrameRate;
    if (!(rate > 0 && std::isfinite(rate))) {  // a source that cannot be positioned
        return qvf::source::ProbeErrorText(qvf::source::kErrorReadVideoInfo,
                                               qvf::source::kCodeInvalidMediaType);
    }
    return {};
}

bool TMain::SourceOpenCancelled(const std::string& error) {
    return error == qvf::source::ProbeErrorText(qvf::source::kErrorOpenFile, qvf::source::kCodeCancelled);
}

void TMain::ConnectVideoOpeners() {
    // The encoding and the size estimate run in dialogs of their own: while one is open the job stays.
    platform::AcceptFileDrops(
        this, [this] { return startupDone_ && !encoding_ && !QApplication::activeModalWidget(); },
        [this](const std::filesystem::path& file) { OpenVideoInPlace(file); });

    // Below the encode command of the file menu.
    auto* fileMenu = qobject_cast<QMenu*>(encode1->parent());
    RecentMenu = new QMenu(tr("最近使ったファイル (&R)"), this);
    const QList<QAction*> items = fileMenu->actions();
    const qsizetype after = items.indexOf(encode1);
    fileMenu->insertMenu(after + 1 < items.size() ? items[after + 1] : nullptr, RecentMenu);
    QObject::connect(RecentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
}

void TMain::FillRecentMenu() {
    RecentMenu->clear();
    const auto files = RecentVideosFile.empty() ? std::vector<std::filesystem::path>{}
                                                : platform::ReadRecentFiles(RecentVideosFile);
    if (files.empty()) RecentMenu->addAction(tr("(なし)"))->setEnabled(false);
    for (size_t i = 0; i < files.size(); ++i) {
        QAction* item = RecentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(platform::QStringFromPath(files[i])));
        const std::filesystem::path file = files[i];
        QObject::connect(item, &QAction::triggered, this, [this, file] {
            platform::RunGuarded(this, [this, &file] { OpenVideoInPlace(file); });
        });
    }
}

void TMain::StartedJob() {
    savedSetting_ = ExtendSetting;
    if (!RecentVideosFile.empty()) platform::RememberRecentFile(RecentVideosFile, VideoFileName);
}

void TMain::OpenVideoInPlace(const std::filesystem::path& file) {
    // The video being encoded stays the window's until the encoding ends.
    if (file == VideoFileName || encoding_) return;
    if (JobUnsaved()) {
        const std::string question =
            tr("現在の設定は保存されていません。\r\n%1 を開くと、切り抜き・明るさ・範囲などの設定は失われます。\r\n開きますか？")
                .arg(QString::fromStdString(qvf::PathText(file.filename())))
                .toStdString();
        if (platform::Prompts().ShowMessage(this, {question, kTitle, platform::MessageButtons::YesNo,
                                                   platform::MessageIcon::Question}) != platform::MessageResult::Yes) {
            return;
        }
    }
    probe_->ReleaseSourceVideo();
    if (const std::string error = OpenSource(file); !error.empty()) {
        // Cancelled by the user, it needs no message.
        if (!SourceOpenCancelled(error)) platform::Prompts().ShowMessage(this, {OpenFailureText(file, error), kTitle});
        // The current video and its job stay.
        if (const std::string again = OpenSource(VideoFileName, false); !again.empty()) {
            throw std::runtime_error(qvf::PathText(VideoFileName) + ": " + again);
        }
        return;
    }
    VideoFileName = file;
    StartupTimerTimer();
}

}  // namespace qvfenc_extset
