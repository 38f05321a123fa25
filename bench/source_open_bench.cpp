// SPDX-License-Identifier: GPL-2.0-or-later
// Opening a source against the stream's length: a 10-second and a 20-minute stream made by the ffmpeg CLI
// (320x240, sensor noise over a moving test picture, a keyframe every 10 s) in MP4, in MKV with Cues (as the
// muxer writes it to a file), in WebM (VP8) and in MKV without Cues (as written to a pipe: the probe must read
// it whole), opened by the probe (the median of 5 opens, in this process) and, as the same run's yardstick,
// by `ffprobe` reading the stream's header (process start included). The opens go in rounds over all files.
//
//   build/bench/source_open_bench

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "source/source_probe.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Source {
    std::string Container;
    int Seconds;
    std::string File;
    std::vector<double> Opens, Cli;
    bool FromIndex = false;
};

bool Ffmpeg(const std::vector<std::string>& arguments) { return qvf::test::RunFfmpeg(arguments) == 0; }

// The picture every source shows: a moving test picture under sensor noise.
std::vector<std::string> NoisyPicture(int seconds) {
    return {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", std::to_string(seconds), "-vf", "noise=alls=12:allf=t"};
}

}  // namespace

int main() {
    qvf::test::TempDir folder;
    std::vector<Source> sources;
    for (int seconds : {10, 1200}) {
        const auto name = [&](const std::string& suffix) { return (folder / ("s" + std::to_string(seconds) + suffix)).string(); };
        std::vector<std::string> h264 = NoisyPicture(seconds);
        h264.insert(h264.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "250", name(".mp4")});
        if (!Ffmpeg(h264) || !Ffmpeg({"-i", name(".mp4"), "-c", "copy", name(".mkv")}) ||
            !Ffmpeg({"-i", name(".mp4"), "-c", "copy", "-f", "matroska", "-seekable", "0", name("_no_cues.mkv")}))
            return 1;
        // VP8 is slow to make: a long WebM is one minute over and over, joined without coding again.
        std::vector<std::string> vp8 = NoisyPicture(std::min(seconds, 60));
        vp8.insert(vp8.end(), {"-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g", "250",
                               name("_part.webm")});
        if (!Ffmpeg(vp8)) return 1;
        std::ofstream list(name("_parts.txt"));
        for (int part = 0; part < std::max(seconds / 60, 1); ++part) list << "file '" << name("_part.webm") << "'\n";
        list.close();
        if (!Ffmpeg({"-f", "concat", "-safe", "0", "-i", name("_parts.txt"), "-c", "copy", name(".webm")})) return 1;
        sources.push_back({"MP4", seconds, name(".mp4"), {}, {}});
        sources.push_back({"MKV", seconds, name(".mkv"), {}, {}});
        sources.push_back({"WebM", seconds, name(".webm"), {}, {}});
        sources.push_back({"MKV without Cues", seconds, name("_no_cues.mkv"), {}, {}});
    }
    // Rounds over every file, so that the machine's load, which changes over minutes, weighs on all alike.
    for (int round = 0; round < 5; ++round) {
        for (Source& source : sources) {
            auto probe = platform::video::CreateSourceProbe();
            bool opened = false;
            source.Opens.push_back(Milliseconds([&] { opened = probe->OpenSourceVideo(source.File); }));
            if (!opened) {
                std::cerr << source.File << ": " << probe->GetProbeErrorText() << '\n';
                return 1;
            }
            source.FromIndex = probe->Info().OpenedFromIndex;
            const std::string command = "ffprobe -v error -show_entries stream=duration '" + source.File + "' > /dev/null";
            source.Cli.push_back(Milliseconds([&] { (void)std::system(command.c_str()); }));
        }
    }
    std::cout << "| source | stream | from index | probe open ms | `ffprobe` ms | ratio |\n|---|---|---|---|---|---|\n"
              << std::fixed;
    for (const Source& source : sources) {
        const double open = Median(source.Opens), cli = Median(source.Cli);
        std::cout << "| " << source.Container << " | " << (source.Seconds >= 60 ? source.Seconds / 60 : source.Seconds)
                  << (source.Seconds >= 60 ? " min" : " s") << " | " << (source.FromIndex ? "yes" : "no") << " | "
                  << std::setprecision(1) << open << " | " << std::setprecision(0) << cli << " | " << std::setprecision(3)
                  << open / cli << " |\n";
    }
    return 0;
}
