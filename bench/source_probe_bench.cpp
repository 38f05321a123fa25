// SPDX-License-Identifier: GPL-2.0-or-later
// Source probe grabs against the ffmpeg CLI, in one run (bench/README.md, Source probe).
//
// Makes 12-second 640x480 sources at 25 frames per second with one keyframe every 250 frames, as an MPEG
// program stream (MPEG-1) and as AVI (MPEG-4 part 2 with B-frames), and lets the CLI list the MD5 of every
// frame decoded in order (blue, green, red, the probe's scaler settings). Then, per source, 100 grabs at
// increasing times 0.1 s apart (across the keyframe at 10 s) and 100 grabs at random times, each timed and
// checked against the MD5 of the frame shown at its time. The yardstick is `ffmpeg -ss T -i SRC -frames:v 1
// x.png` per grab (every 4th grab, or as many as --cli-grabs N asks), timed, and checked by a second,
// untimed run of the same seek that prints the frame's MD5 in the same pixel format.
//
//   build/bench/source_probe_bench [--cli-grabs N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "source/source_probe.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "tools/parse_arguments.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace {

constexpr int kRate = 25;
constexpr int kFrames = 300;
constexpr int kGrabs = 100;
const char* const kScaler = "bilinear+accurate_rnd+full_chroma_int";

struct Source {
    std::string Label;
    std::string FileName;
    std::string Options;
};

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

void Ffmpeg(const std::string& text, const std::vector<std::string>& tail = {}) {
    std::vector<std::string> arguments = Words(text);
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    if (qvf::test::RunFfmpeg(arguments) != 0) {
        std::cerr << "ffmpeg failed: " << text << '\n';
        std::exit(1);
    }
}

// The MD5s of a framemd5 listing, in frame order.
std::vector<std::string> ReadFrameMd5(const std::filesystem::path& listing) {
    std::ifstream in(listing);
    std::vector<std::string> sums;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        sums.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return sums;
}

std::string Md5Of(const std::vector<uint8_t>& bytes) {
    uint8_t digest[16];
    av_md5_sum(digest, bytes.data(), static_cast<int>(bytes.size()));
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

int FrameShownAt(double time) {
    const double position = std::floor(time * kRate + 1e-9);
    return position <= 0 ? 0 : std::min<int>(kFrames - 1, static_cast<int>(position));
}

struct Figures {
    std::vector<double> Milliseconds;
    int Right = 0;

    double Median() const {
        std::vector<double> sorted = Milliseconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    double Worst() const { return Milliseconds.empty() ? 0 : *std::max_element(Milliseconds.begin(), Milliseconds.end()); }
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int cliGrabs = kGrabs / 4;
    CLI::App app("Times source probe grabs at increasing and random times against the ffmpeg CLI seeking per grab.",
                 "source_probe_bench");
    app.add_option("--cli-grabs", cliGrabs, "how many of each 100 grabs the ffmpeg CLI also makes")
        ->check(CLI::Range(1, kGrabs));
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;
    const int cliStep = kGrabs / cliGrabs;

    qvf::test::TempDir folder;
    const Source sources[] = {
        {"MPEG-PS, MPEG-1", "source.mpg", "-c:v mpeg1video -bf 2 -g 250 -q:v 4 -f mpeg"},
        {"AVI, MPEG-4 + B", "source.avi", "-c:v mpeg4 -bf 2 -g 250 -q:v 4"},
    };
    std::vector<double> increasing, random;
    for (int i = 0; i < kGrabs; ++i) increasing.push_back(0.5 + 0.1 * i);
    std::mt19937 generator(2026);
    std::uniform_real_distribution<double> anywhere(0.0, double(kFrames) / kRate);
    for (int i = 0; i < kGrabs; ++i) random.push_back(anywhere(generator));

    std::printf("%-16s %-10s | %-24s | %-28s | %s\n", "source", "order", "probe ms median / worst  ok",
                "ffmpeg CLI ms median / worst  ok", "median ratio");
    for (const Source& source : sources) {
        const auto path = folder / source.FileName;
        Ffmpeg("-f lavfi -i testsrc2=size=640x480:rate=25 -frames:v " + std::to_string(kFrames) + " " + source.Options,
               {path.string()});
        const auto listing = folder / "reference.md5";
        Ffmpeg("-i", {path.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-sws_flags", kScaler, "-pix_fmt",
                      "bgr24", "-f", "framemd5", listing.string()});
        const std::vector<std::string> reference = ReadFrameMd5(listing);
        if (reference.size() != kFrames) {
            std::cerr << source.FileName << ": the CLI decoded " << reference.size() << " frames\n";
            return 1;
        }

        auto probe = platform::video::CreateSourceProbe();
        const auto openStart = std::chrono::steady_clock::now();
        if (!probe->OpenSourceVideo(path)) {
            std::cerr << source.FileName << ": " << probe->GetProbeErrorText() << '\n';
            return 1;
        }
        const double openMs = MillisecondsSince(openStart);
        qvf::Picture picture(probe->Info().VideoWidth, probe->Info().VideoHeight);

        for (const auto& [order, times] : {std::pair{"increasing", &increasing}, std::pair{"random", &random}}) {
            Figures ours, cli;
            for (double time : *times) {
                const auto start = std::chrono::steady_clock::now();
                const bool grabbed = probe->GetSourceFrame(picture, time);
                ours.Milliseconds.push_back(MillisecondsSince(start));
                ours.Right += grabbed && Md5Of(picture.Pixels) == reference[FrameShownAt(time)];
            }
            for (size_t i = 0; i < times->size(); i += cliStep) {
                const std::string seek = std::to_string((*times)[i]);
                const auto png = folder / "x.png";
                const auto start = std::chrono::steady_clock::now();
                Ffmpeg("-ss " + seek + " -i", {path.string(), "-frames:v", "1", png.string()});
                cli.Milliseconds.push_back(MillisecondsSince(start));
                const auto one = folder / "one.md5";
                Ffmpeg("-ss " + seek + " -i", {path.string(), "-frames:v", "1", "-sws_flags", kScaler, "-pix_fmt", "bgr24",
                                               "-f", "framemd5", one.string()});
                const auto sums = ReadFrameMd5(one);
                cli.Right += sums.size() == 1 && sums[0] == reference[FrameShownAt((*times)[i])];
            }
            std::printf("%-16s %-10s | %7.2f / %7.2f  %3d/%-3zu | %9.1f / %7.1f  %3d/%-3zu | %.4f\n", source.Label.c_str(),
                        order, ours.Median(), ours.Worst(), ours.Right, ours.Milliseconds.size(), cli.Median(),
                        cli.Worst(), cli.Right, cli.Milliseconds.size(), ours.Median() / cli.Median());
        }
        std::printf("%-16s open: %.1f ms\n", source.Label.c_str(), openMs);
    }
    return 0;
}
