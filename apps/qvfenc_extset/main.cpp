// SPDX-License-Identifier: GPL-2.0-or-later
// qvfenc_extset: prepares an encoding job (clip, brightness, range, frame rate) on a live preview of a
// source video, estimates the movie's size, saves the extended-settings file and encodes the movie.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "apps/qvfenc_extset/main_win.h"
#include "extset/settings_file.h"
#include "source/source_audio.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/ui_language.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "platform/audio_source/ffmpeg_source_audio.h"
#include "container/path_text.h"
#include "platform/shell/program_options.h"
#include "platform/shell/writable_place.h"

int main(int argc, char** argv) {
    if (const auto status = platform::AnswerInfoOption(argc, argv, "qvfenc_extset", "usage: qvfenc_extset [VIDEO]\nPrepares an encoding job on a live preview of a video (clip, brightness, start, end, frame rate),\nestimates the movie's size, saves the extended-settings file and encodes the movie; without a video it\nasks for one. A video dropped on the window is offered to be opened in place of the current one.")) return *status;
    QApplication app(argc, argv);
    platform::UseUserLanguage();
    qvfenc_extset::TMain window(platform::FirstArgument(argc, argv), platform::video::CreateSourceProbe());
    if (window.EndRequested()) return 0;
    window.RecentVideosFile = platform::UserConfigFolder() / "qvfenc_extset_recent.txt";
    window.Encoding.NewProbe = [](qvf::source::ProbeReading reading) { return platform::video::CreateSourceProbe(reading); };
    window.Encoding.NewSound = [] { return platform::audio_source::CreateSourceAudio(); };
    window.Encoding.PlayMovie = [](const std::filesystem::path& movie) {
        // qvfshow beside this program, in the build tree's folder for it, or on the PATH.
        const QDir here(QCoreApplication::applicationDirPath());
        QString program = "qvfshow";
        for (const QString& candidate : {here.filePath("qvfshow"), here.filePath("../qvfshow/qvfshow")}) {
            if (QFileInfo(candidate).isExecutable()) {
                program = candidate;
                break;
            }
        }
        return QProcess::startDetached(program, {QString::fromStdString(qvf::PathText(movie))});
    };
    window.show();
    return app.exec();
}
