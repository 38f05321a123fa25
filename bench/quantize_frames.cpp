// SPDX-License-Identifier: GPL-2.0-or-later
// Runs one of the encoder's quantisers over raw 24-bit frames (blue, green, red) and writes the pictures a
// reader would show, also raw; prints the video bytes a frame its LZ77 planes would take. It sets the
// quantiser beside ffmpeg's on the very same pictures (bench/encode_quality_bench.sh runs it).
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "encode/frame_steps.h"

int main(int argc, char** argv) {
    CLI::App app("quantise raw frames as the encoder does and write what a reader shows");
    std::string inName, outName, quantizer = "display", dither = "none";
    uint32_t width = 0, height = 0;
    int tolerance = 0;
    app.add_option("IN", inName)->required();
    app.add_option("OUT", outName)->required();
    app.add_option("WIDTH", width)->required();
    app.add_option("HEIGHT", height)->required();
    app.add_option("--quantizer", quantizer)->check(CLI::IsMember({"display", "estimator"}));
    app.add_option("--tolerance", tolerance)->check(CLI::Range(0, 31));
    app.add_option("--dither", dither)->check(CLI::IsMember({"none", "fixed"}));
    CLI11_PARSE(app, argc, argv);
    using namespace qvf::encode;
    std::ifstream in(inName, std::ios::binary);
    std::ofstream out(outName, std::ios::binary);
    if (!in || !out) {
        std::fprintf(stderr, "cannot open %s or %s\n", inName.c_str(), outName.c_str());
        return 1;
    }
    FrameSteps steps(quantizer == "estimator" ? QuantizerKind::Estimator : QuantizerKind::Display, tolerance,
                     dither == "fixed" ? qvf::DitherKind::Fixed : qvf::DitherKind::None);
    PreparedFrame frame;
    qvf::Picture shown(width, height);
    frame.Wanted = qvf::Picture(width, height);
    uint64_t bytes = 0, frames = 0;
    double seconds = 0;
    while (in.read(reinterpret_cast<char*>(frame.Wanted.Pixels.data()), std::streamsize(frame.Wanted.Pixels.size()))) {
        const auto start = std::chrono::steady_clock::now();
        if (quantizer == "estimator") frame.Frame = QuantizeOutputPicture(frame.Wanted);
        steps.Finish(frame, shown);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += qvf::CompressIndexPlane(frame.Frame.Plane);
        ++frames;
        out.write(reinterpret_cast<const char*>(shown.Pixels.data()), std::streamsize(shown.Pixels.size()));
    }
    std::printf("%.0f %.2f\n", frames ? double(bytes) / double(frames) : 0.0, seconds ? double(frames) / seconds : 0.0);
    return 0;
}
