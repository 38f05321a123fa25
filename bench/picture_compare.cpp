// SPDX-License-Identifier: GPL-2.0-or-later
// Compares a movie's pictures with the pictures wanted, both as raw 24-bit frames of one size: the PSNR of
// all frames together (from their mean squared error) and the shimmer, the share of still pixels (every
// channel of the wanted picture within 2 of the frame before) whose shown colour changes by more than 6 in
// a channel. Prints "PSNR SHIMMER_PERCENT FRAMES". bench/encode_quality_bench.sh runs it.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<unsigned char> ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) throw std::runtime_error(name + ": cannot read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Moved(const unsigned char* a, const unsigned char* b, int limit) {
    return std::abs(a[0] - b[0]) > limit || std::abs(a[1] - b[1]) > limit || std::abs(a[2] - b[2]) > limit;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("PSNR and shimmer of shown frames against wanted frames");
    std::string wantedName, shownName;
    size_t width = 0, height = 0;
    app.add_option("WANTED", wantedName)->required();
    app.add_option("SHOWN", shownName)->required();
    app.add_option("WIDTH", width)->required();
    app.add_option("HEIGHT", height)->required();
    CLI11_PARSE(app, argc, argv);
    try {
        const std::vector<unsigned char> wanted = ReadAll(wantedName), shown = ReadAll(shownName);
        const size_t frameBytes = width * height * 3;
        const size_t frames = std::min(wanted.size(), shown.size()) / frameBytes;
        if (frames == 0) throw std::runtime_error("no whole frame to compare");
        double squares = 0;
        for (size_t i = 0; i < frames * frameBytes; ++i) squares += double(wanted[i] - shown[i]) * (wanted[i] - shown[i]);
        const double mse = squares / double(frames * frameBytes);
        uint64_t still = 0, shimmer = 0;
        for (size_t k = 1; k < frames; ++k) {
            for (size_t p = 0; p < width * height; ++p) {
                const size_t at = k * frameBytes + 3 * p;
                if (Moved(&wanted[at], &wanted[at - frameBytes], 2)) continue;
                ++still;
                shimmer += Moved(&shown[at], &shown[at - frameBytes], 6);
            }
        }
        std::printf("%.2f %.2f %zu\n", mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0,
                    still ? 100.0 * double(shimmer) / double(still) : 0.0, frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
