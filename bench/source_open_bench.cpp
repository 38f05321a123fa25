// Opening a source against the stream's length: a 10-second and a 20-minute stream made by the ffmpeg CLI
// (320x240, sensor noise over a moving test picture, a keyframe every 10 s) in MP4, in MKV with Cues (as the
// muxer writes it to a file), in WebM (VP8) and in MKV without Cues (as written to a pipe: the probe must read
// it whole), opened by the probe (the median of 5 opens, in this process) and, as the same run's yardstick,
// by `ffprobe` reading the stream's header (process start included).
//
//   build/bench/source_open_bench

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

template <typename F>
double MedianMilliseconds(int runs, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(times);
}

}  // namespace

int main() {
    qvf::test::TempDir folder;
    std::cout << "source | stream s | from index | probe open ms | ffprobe ms | ratio\n";
    for (int seconds : {10, 1200}) {
        const std::string mp4 = (folder / ("s" + std::to_string(seconds) + ".mp4")).string();
        if (qvf::test::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", std::to_string(seconds), "-vf",
                                  "noise=alls=12:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250", mp4}) != 0)
            return 1;
        const std::string mkv = (folder / ("s" + std::to_string(seconds) + ".mkv")).string();
        if (qvf::test::RunFfmpeg({"-i", mp4, "-c", "copy", mkv}) != 0) return 1;
        const std::string piped = (folder / ("s" + std::to_string(seconds) + "_no_cues.mkv")).string();
        if (qvf::test::RunFfmpeg({"-i", mp4, "-c", "copy", "-f", "matroska", "-seekable", "0", piped}) != 0) return 1;
        const std::string webm = (folder / ("s" + std::to_string(seconds) + ".webm")).string();
        if (qvf::test::RunFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", std::to_string(seconds), "-vf",
                                  "noise=alls=12:allf=t", "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
                                  "-b:v", "300k", "-g", "250", webm}) != 0)
            return 1;
        for (const std::string& file : {mp4, mkv, webm, piped}) {
            auto probe = platform::video::CreateSourceProbe();
            bool opened = true;
            const double open = MedianMilliseconds(5, [&] { opened = opened && probe->OpenSourceVideo(file); });
            if (!opened) {
                std::cerr << file << ": " << probe->GetProbeErrorText() << '\n';
                return 1;
            }
            const std::string command = "ffprobe -v error -show_entries stream=duration '" + file + "' > /dev/null";
            const double cli = MedianMilliseconds(5, [&] { (void)std::system(command.c_str()); });
            const std::string name = std::filesystem::path(file).filename().string();
            std::cout << name.substr(name.find_first_of("._") + 1) << " | " << seconds << " | "
                      << (probe->Info().OpenedFromIndex ? "yes" : "no") << " | " << open << " | " << cli << " | "
                      << open / cli << '\n';
        }
    }
    return 0;
}
