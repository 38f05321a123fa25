// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the frames of a source through the probe, frame after frame as the encoder does, and writes them
// area-scaled to WIDTH x HEIGHT as raw 24-bit frames (blue, green, red), made both ways: the probe's scaled
// grab (cropped and scaled before the colours are converted) and the whole picture converted and then
// area-scaled. Prints the processor time a frame of each in milliseconds (decoding included, on all
// threads), the first way, then the second. It sets both beside the wanted frames
// (bench/encode_quality_bench.sh runs it).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/video/ffmpeg_source_probe.h"
#include "scale/area_scale.h"

namespace {

// Every frame of the source from its start at `rate` frames a second, one way; false when the probe fails.
template <typename Grab>
bool WriteFrames(const std::string& source, const std::string& name, uint32_t frames, double rate, Grab grab,
                 double& milliseconds) {
    auto probe = platform::video::CreateSourceProbe(qvf::source::ProbeReading::Forward);
    std::ofstream out(name, std::ios::binary);
    if (!out || !probe->OpenSourceVideo(source)) {
        std::fprintf(stderr, "cannot open %s or %s: %s\n", source.c_str(), name.c_str(), probe->GetProbeErrorText().c_str());
        return false;
    }
    milliseconds = 0;
    for (uint32_t k = 0; k < frames; ++k) {
        const std::clock_t start = std::clock();
        const qvf::Picture* picture = grab(*probe, k / rate);
        milliseconds += double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
        if (!picture) {
            std::fprintf(stderr, "frame %u: %s\n", k, probe->GetProbeErrorText().c_str());
            return false;
        }
        out.write(reinterpret_cast<const char*>(picture->Pixels.data()), std::streamsize(picture->Pixels.size()));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("scale a source's frames through the probe both ways and write them raw");
    std::string sourceName, scaledName, wholeName;
    uint32_t width = 0, height = 0, frames = 0;
    double rate = 30;
    app.add_option("SOURCE", sourceName)->required();
    app.add_option("SCALED_OUT", scaledName, "the probe's scaled grab")->required();
    app.add_option("WHOLE_OUT", wholeName, "the whole picture converted, then area-scaled")->required();
    app.add_option("WIDTH", width)->required()->check(CLI::Range(1, 4096));
    app.add_option("HEIGHT", height)->required()->check(CLI::Range(1, 4096));
    app.add_option("FRAMES", frames)->required();
    app.add_option("--rate", rate, "frames a second to read at")->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    qvf::Picture small(width, height), whole;
    qvf::source::SourceRect clip;
    double scaledSeconds = 0, wholeSeconds = 0;
    const bool scaledOk = WriteFrames(sourceName, scaledName, frames, rate, [&](qvf::source::SourceProbe& probe, double t) {
        clip = {0, 0, probe.Info().VideoWidth, probe.Info().VideoHeight};
        return probe.GetScaledSourceFrame(small, clip, t) ? &small : nullptr;
    }, scaledSeconds);
    qvf::scale::AreaScaler scaler;
    std::vector<uint32_t> scaled(size_t(width) * height);
    const bool wholeOk = scaledOk && WriteFrames(sourceName, wholeName, frames, rate, [&](qvf::source::SourceProbe& probe, double t) {
        const auto& info = probe.Info();
        if (whole.Width != uint32_t(info.VideoWidth)) whole = qvf::Picture(info.VideoWidth, info.VideoHeight);
        if (!probe.GetSourceFrame(whole, t)) return static_cast<const qvf::Picture*>(nullptr);
        scaler.Scale(whole.Pixels.data(), int(whole.Width), int(whole.Height), size_t(whole.Width) * 3, scaled.data(),
                     int(width), int(height), size_t(width) * 4);
        for (size_t i = 0; i < scaled.size(); ++i) {
            small.Pixels[3 * i] = uint8_t(scaled[i]);
            small.Pixels[3 * i + 1] = uint8_t(scaled[i] >> 8);
            small.Pixels[3 * i + 2] = uint8_t(scaled[i] >> 16);
        }
        return static_cast<const qvf::Picture*>(&small);
    }, wholeSeconds);
    if (!wholeOk) return 1;
    std::printf("%.2f %.2f\n", scaledSeconds / frames, wholeSeconds / frames);
    return 0;
}
