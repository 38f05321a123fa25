// SPDX-License-Identifier: GPL-2.0-or-later
// Deflate alone on the split benchmark's pictures: each picture's PNG rows (no filter, red-green-blue)
// compressed by our pixel deflater, as the split's PNG writer does, by libdeflate at level 1, as the writer
// did before, and by zlib at level 1, as ffmpeg's PNG encoder does. Prints milliseconds per picture and bytes
// of each.
//
//   deflate_bench FRAMES.raw   (256x192 pictures, blue-green-red, back to back; split_make_movie --raw)

#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "png/pixel_deflate.h"
#include "tools/parse_arguments.h"

namespace {

constexpr size_t kWidth = 256, kHeight = 192;
constexpr size_t kRowBytes = 1 + kWidth * 3;

void PngRows(const uint8_t* bgr, std::vector<uint8_t>& rows) {
    for (size_t y = 0; y < kHeight; ++y) {
        uint8_t* dst = rows.data() + y * kRowBytes;
        *dst++ = 0;
        for (size_t x = 0; x < kWidth; ++x, dst += 3) {
            const uint8_t* src = bgr + (y * kWidth + x) * 3;
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string framesName;
    CLI::App app("Times deflate alone (ours, libdeflate and zlib at level 1) on the split benchmark's pictures.",
                 "deflate_bench");
    app.add_option("FRAMES", framesName, "256x192 BGR pictures back to back")->required()->check(CLI::ExistingFile);
    if (const auto status = qvftools::ParseArguments(app, argc, argv)) return *status;

    std::ifstream in(framesName, std::ios::binary);
    const std::vector<uint8_t> frames{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t count = frames.size() / (kWidth * kHeight * 3);
    if (count == 0) {
        std::fprintf(stderr, "deflate_bench: %s holds no whole picture\n", framesName.c_str());
        return 1;
    }
    std::vector<uint8_t> rows(kRowBytes * kHeight), out(2 * rows.size() + 1024);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
    qvf::PixelDeflater pixelDeflater;
    double seconds[3] = {};
    size_t bytes[3] = {};
    for (size_t n = 0; n < count; ++n) {
        PngRows(frames.data() + n * kWidth * kHeight * 3, rows);
        // Alternately, so that both meet the same machine.
        auto start = std::chrono::steady_clock::now();
        bytes[0] += libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out.data(), out.size());
        seconds[0] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        uLongf length = uLongf(out.size());
        compress2(out.data(), &length, rows.data(), uLong(rows.size()), 1);
        seconds[1] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes[1] += length;
        start = std::chrono::steady_clock::now();
        bytes[2] += pixelDeflater.Compress(rows.data(), kRowBytes, kHeight, out.data(), out.size());
        seconds[2] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    libdeflate_free_compressor(compressor);
    std::printf("deflate alone, %zu pictures: libdeflate level 1 %.3f ms and %.1f KB a picture, zlib level 1 %.3f ms "
                "and %.1f KB; libdeflate %.2f times as fast\n",
                count, 1e3 * seconds[0] / count, bytes[0] / 1e3 / count, 1e3 * seconds[1] / count,
                bytes[1] / 1e3 / count, seconds[1] / seconds[0]);
    std::printf("our pixel deflater (the split's PNG writer) %.3f ms and %.1f KB a picture: %.2f times as fast as "
                "libdeflate level 1, %.2f times as fast as zlib level 1\n",
                1e3 * seconds[2] / count, bytes[2] / 1e3 / count, seconds[0] / seconds[2], seconds[1] / seconds[2]);
    return 0;
}
