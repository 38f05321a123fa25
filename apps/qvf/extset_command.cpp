// SPDX-License-Identifier: GPL-2.0-or-later
// qvf extset SOURCE [--clip X,Y,W,H] [--bright N] [--start S] [--end E] [--fps R] [--out FILE]: writes the
// extended-settings file of a job as the settings window's save command writes it.
#include <CLI/CLI.hpp>

#include <cmath>
#include <memory>
#include <sstream>

#include "apps/qvf/cli_support.h"
#include "apps/qvf/source_opening.h"
#include "apps/qvf/commands.h"
#include "apps/qvf/file_loop.h"
#include "extset/aspect_check.h"
#include "encode/encode_job.h"
#include "extset/clip_edit.h"
#include "extset/real_text.h"
#include "extset/settings_file.h"
#include "platform/files/system_save_steps.h"
#include "source/source_probe.h"
#include "platform/video/ffmpeg_source_probe.h"
#include "extset/frame_rate_choices.h"
#include "extset/startup_setting.h"

namespace qvfcli {

namespace {

// An optional field left empty means the option was not given. Clip and Out are empty strings in
// the same case, and only Source is always set.
struct ExtsetOptions {
    std::string Source, Clip, Out;
    std::optional<int> Bright;
    std::optional<double> Start, End, Fps;
};

// "X,Y,W,H" as four whole numbers.
bool ParseClip(const std::string& text, qvf::TExtendSetting& s) {
    // Each >> skips leading blanks, so "10, 20, 300, 200" parses as well as "10,20,300,200".
    // Trailing blanks are allowed, but any other trailing text fails. The fields are assigned only
    // once all four numbers have parsed, so a failure leaves the setting unchanged.
    std::istringstream in(text);
    int32_t v[4];
    char comma = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(in >> v[i])) return false;
        if (i < 3 && (!(in >> comma) || comma != ',')) return false;
    }
    if (!(in >> std::ws).eof()) return false;
    s.srcx = v[0], s.srcy = v[1], s.srcw = v[2], s.srch = v[3];
    return true;
}

// The time of the preview slider's position nearest to `seconds` (the window sets times only there).
std::optional<double> SliderTime(double seconds, const qvf::source::TSourceVideoInfo& source) {
    // last is the last whole frame position. For example, 10.02 s at 25 fps gives trunc(250.5) =
    // 250, so --start 10.02 rounds to 251, is capped to 250 and becomes 10.0 s. The negated
    // comparisons also reject NaN.
    const double last = std::trunc(source.StreamLength * source.VideoFrameRate);
    if (!(seconds >= 0) || !(seconds <= source.StreamLength)) return std::nullopt;
    return std::min(std::round(seconds * source.VideoFrameRate), last) / source.VideoFrameRate;
}

// The frame rate asked for, when it is one of those the window offers for this video; what is wrong if not.
std::string ApplyFrameRate(double fps, double sourceRate, qvf::TExtendSetting& s) {
    const std::vector<std::string> choices = qvf::FrameRateChoices(sourceRate);
    bool offered = false;
    for (const std::string& choice : choices) {
        const double rate = qvf::FrameRateOfChoice(choice, 0);
        // Each choice is compared with a tolerance of 5e-7 rather than exactly, since the choice's
        // rate comes from text. The loop does not stop at a match, so the last matching choice
        // sets FPS.
        if (std::fabs(rate - fps) < 5e-7) s.FPS = rate, offered = true;
    }
    if (offered) return {};
    // The message names only the first and last choices, joined by "...".
    return "--fps must be one of the rates offered for this video: " + choices.front() +
           (choices.size() > 1 ? " ... " + choices.back() : std::string());
}

// The options over the window's first settings for the video; what is wrong with them, or nothing.
std::string ApplyOptions(const ExtsetOptions& o, const qvf::source::TSourceVideoInfo& source, qvf::TExtendSetting& s) {
    // The order matters. The clip is normalised against the source frame. The start is applied
    // before the end, and a start past the current end pulls the end up to it. For example, a 5 s
    // default end with --start 8 ends at 8 unless --end is given, and --end is then checked
    // against the new start.
    if (!o.Clip.empty()) {
        if (!ParseClip(o.Clip, s)) return "--clip takes X,Y,W,H (four whole numbers), not \"" + o.Clip + "\"";
        qvf::NormalizeClip(s, source.VideoWidth, source.VideoHeight);
    }
    if (o.Bright) {
        if (*o.Bright < 50 || *o.Bright > 200) return "--bright takes 50 to 200 (percent)";
        s.Bright = *o.Bright;
    }
    if (o.Start) {
        const auto t = SliderTime(*o.Start, source);
        if (!t) return "--start must lie within the video's " + qvf::FormatSettingReal(source.StreamLength) + " s";
        s.StartTimeSec = *t;
        if (s.EndTimeSec < s.StartTimeSec) s.EndTimeSec = s.StartTimeSec;
    }
    if (o.End) {
        const auto t = SliderTime(*o.End, source);
        if (!t) return "--end must lie within the video's " + qvf::FormatSettingReal(source.StreamLength) + " s";
        if (*t < s.StartTimeSec) return "--end must not lie before --start";
        s.EndTimeSec = *t;
    }
    // The frame rate comes last, and its error, if any, is the result.
    if (o.Fps) return ApplyFrameRate(*o.Fps, source.VideoFrameRate, s);
    return {};
}

int RunExtset(const ExtsetOptions& o, CliIo& io) {
    const std::filesystem::path video = PathFromText(o.Source);
    if (!Readable(video, io)) return kExitFailed;
    // The output's folder is checked before the video is probed, so a wrong --out fails without
    // opening the source.
    const std::filesystem::path out = o.Out.empty() ? qvf::ProposedSettingsFile(video) : PathFromText(o.Out);
    if (!qvf::InVideoFolder(out, video)) {
        io.Err << PathText(out) << ": " << qvf::kOtherFolderText << '\n';
        return kExitFailed;
    }
    const auto probe = platform::video::CreateSourceProbe();
    if (const SourceOpened opened = OpenSourceVideo(*probe, video, io); opened != SourceOpened::Yes)
        return opened == SourceOpened::Cancelled ? kExitInterrupted : kExitFailed;
    const qvf::source::TSourceVideoInfo source = probe->Info();
    // Every option applies on top of the window's start-up setting for this video, so what is not
    // given keeps the window's defaults.
    qvf::TExtendSetting s = qvf::StartupSetting(source);
    if (const std::string wrong = ApplyOptions(o, source, s); !wrong.empty()) {
        io.Err << "qvf extset: " << wrong << '\n';
        // A bad option value is a usage error, while a refusal by the encoder's check below is a
        // plain failure.
        return kExitUsage;
    }
    // The encoder's own check, as the estimate makes it: a file written here always encodes.
    if (const std::string wrong = qvf::encode::SettingRefusal(video, s, source); !wrong.empty()) {
        io.Err << PathText(video) << ": " << wrong << '\n';
        return kExitFailed;
    }
    if (const auto warning = qvf::AspectWarning(s)) io.Err << PathText(video) << ": " << *warning << '\n';
    try {
        // The file is written through the real save steps. A SettingsFileError is reported with
        // its reason, and any other exception passes through.
        qvf::WriteExtendSettingFile(out, PathText(video.filename()), s, qvf::files::RealSaveSteps());
    } catch (const qvf::SettingsFileError& e) {
        io.Err << PathText(out) << ": cannot write the settings file: " << e.Reason() << '\n';
        return kExitFailed;
    }
    // On success only the settings file's path is printed.
    io.Out << PathText(out) << '\n';
    return kExitOk;
}

}  // namespace

CommandRunner AddExtsetCommand(CLI::App& app, CliIo& io) {
    auto o = std::make_shared<ExtsetOptions>();
    CLI::App* command = app.add_subcommand("extset", "write the extended-settings file of an encoding job");
    command->footer(
        "Writes the extended-settings file that qvfenc_extset saves, for the job given by the options; what\n"
        "an option leaves alone stays as the window starts: the whole frame and stream, brightness 110 % and\n"
        "the source's frame rate (at most 60). The clip is fitted into the frame and to the output's\n"
        "proportions as the window fits it, and times move to the nearest frame position. The file lies\n"
        "beside the video (SOURCE.ini unless --out names another); an existing file keeps its other keys.");
    command->add_option("SOURCE", o->Source, "source video")->required();
    command->add_option("--clip", o->Clip, "clipping rectangle in source pixels")->type_name("X,Y,W,H");
    command->add_option("--bright", o->Bright, "brightness in percent (50 to 200)")->type_name("N");
    command->add_option("--start", o->Start, "start of the range in seconds")->type_name("S");
    command->add_option("--end", o->End, "end of the range in seconds")->type_name("E");
    command->add_option("--fps", o->Fps, "output frame rate, one the window's list offers")->type_name("R");
    command->add_option("--out", o->Out, "settings file (in the video's folder)")->type_name("FILE");
    return [o, &io] {
        // status starts as a failure in case the callback never runs.
        int status = kExitFailed;
        const int walked = ForEachFile({o->Source}, io, [&](const std::filesystem::path&, size_t) {
            status = RunExtset(*o, io);
            return status == kExitInterrupted ? FileOutcome::Interrupted : OutcomeOf(status == kExitOk);
        });
        // A usage error is passed on as it is, since OutcomeOf maps it to a plain failure; every
        // other status comes from the walk's own result.
        return status == kExitUsage ? kExitUsage : walked;
    };
}

}  // namespace qvfcli
