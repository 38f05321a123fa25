// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/movie_factory.h"

#include <cmath>

#include "codecs/movie_readers.h"

namespace qvf::test {

namespace {

// Colours are multiples of 8 per channel, so RGB555 holds them exactly.
void Put(std::vector<uint8_t>& bgr, uint32_t width, uint32_t x, uint32_t y, uint8_t r5, uint8_t g5, uint8_t b5) {
    // Each 5-bit channel is shifted up by 3, in BGR order: r5 31 becomes 248, which RGB555 holds
    // exactly.
    uint8_t* p = bgr.data() + (size_t(y) * width + x) * 3;
    p[0] = uint8_t((b5 & 31) << 3);
    p[1] = uint8_t((g5 & 31) << 3);
    p[2] = uint8_t((r5 & 31) << 3);
}

// Mixes bits so that nearby inputs give unrelated values; only its determinism matters here.
uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

std::vector<uint8_t> GeneratePicture(uint32_t width, uint32_t height, uint32_t index, uint32_t seed) {
    std::vector<uint8_t> bgr(size_t(width) * height * 3);
    // A still background of 64 bands (the same in every picture, so later frames keep it with index 0),
    // a moving striped box of 16 colours and a ticker row whose 8 colours change with the picture.
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // At x 70, y 50 and seed 1 the band is 2 + 16 + 1 = 19, giving red 19, green 133 & 31
            // = 5 and blue 9.
            const uint32_t band = (x / 32 + (y / 24) * 8 + seed) % 64;
            Put(bgr, width, x, y, uint8_t(band & 31), uint8_t((band * 7) & 31), uint8_t(band >> 1));
        }
    }
    const uint32_t box = std::min<uint32_t>(40, height);
    // The box moves 9 pixels right and 5 down per picture, wrapping around: index 3, seed 1 and
    // width 320 put it at x (27 + 13) % 280 = 40. A picture of 40 rows or fewer keeps it at the
    // top.
    const uint32_t bx = (index * 9 + seed * 13) % (width - box);
    const uint32_t by = height > box ? (index * 5 + seed) % (height - box) : 0;
    for (uint32_t y = 0; y < box; ++y) {
        for (uint32_t x = 0; x < box; ++x) {
            // Diagonal stripes 3 pixels wide, shifted by the index, so the box's content changes
            // as well as its place.
            const uint32_t stripe = ((x + y + index) / 3) % 16;
            Put(bgr, width, bx + x, by + y, uint8_t(16 + stripe), uint8_t(31 - stripe), uint8_t((index + stripe) % 32));
        }
    }
    // The last row is drawn after the box and overwrites it where they meet. Each 16-pixel stretch
    // takes one of 8 colours from the hash.
    const uint32_t ticker = height - 1;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t k = Hash(x / 16 + index * 977 + seed) % 8;
        Put(bgr, width, x, ticker, uint8_t(k * 4), uint8_t(31 - k * 4), uint8_t(k * 3 + 1));
    }
    return bgr;
}

void GenerateSound(uint32_t n, uint32_t seed, std::vector<uint8_t>& left, std::vector<uint8_t>& right) {
    left.resize(n);
    right.resize(n);
    const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88, 523.25};
    constexpr double kRate = 32768.0;
    for (uint32_t i = 0; i < n; ++i) {
        // At 32768 samples a second a beat is 4096 samples, or 0.125 s. Each beat restarts the
        // decaying envelope and moves three notes along the eight.
        const uint32_t beat = i / 4096;
        const double f = notes[(beat * 3 + seed) % 8];
        const double t = i / kRate;
        const double envelope = std::exp(-double(i % 4096) / 2500.0);
        const double tone = envelope * (std::sin(2 * M_PI * f * t) + 0.4 * std::sin(4 * M_PI * f * t));
        const double bass = 0.5 * std::sin(2 * M_PI * (f / 4) * t);
        const double noise = (double(Hash(i * 31 + seed) % 1000) / 1000.0 - 0.5) * 0.1;
        // Centred on 128, the values stay in range: left reaches at most 128 + 50 * 1.45 + 10 =
        // 210.5, and right falls to at least 128 - 58 - 12.5 = 57.5.
        left[i] = uint8_t(std::lround(128 + 50 * (tone + noise) + 20 * bass));
        right[i] = uint8_t(std::lround(128 + 40 * (tone - noise) - 25 * bass));
    }
}

MovieContents MakeTestMovie(const std::filesystem::path& path, const MovieSpec& spec) {
    MovieContents contents;
    QvfWriter writer(path, spec.Options);
    for (uint32_t i = 0; i < spec.FrameCount; ++i) {
        const auto bgr = GeneratePicture(spec.Options.Width, spec.Options.Height, i, spec.Seed);
        const uint32_t stamp = i * spec.SamplesPerFrame;
        writer.AddFrame(bgr.data(), stamp);
        Picture picture(spec.Options.Width, spec.Options.Height);
        picture.Pixels = bgr;
        contents.Pictures.push_back(std::move(picture));
        contents.SampleStamps.push_back(stamp);
    }
    GenerateSound(spec.AudioSamples, spec.Seed, contents.Left, contents.Right);
    // All the sound goes in by one call, after the frames and before Finish.
    writer.AddAudio(contents.Left.data(), contents.Right.data(), contents.Left.size());
    writer.Finish();
    // The writer pads the last block with silence.
    const size_t blockLength = spec.Options.AudioFrameLength;
    // Rounds up to whole blocks: 8192 samples with blocks of 3000 become 9000, and the last 808
    // are set to silence at 128.
    const size_t whole = (contents.Left.size() + blockLength - 1) / blockLength * blockLength;
    contents.Left.resize(whole, 128);
    contents.Right.resize(whole, 128);
    return contents;
}

std::vector<Picture> PlayAllPictures(const std::filesystem::path& path, const TQvfInfo& info) {
    std::vector<Picture> pictures;
    VideoFrameReader reader(path, info);
    for (uint32_t i = 0; i < info.FrameCount; ++i) {
        // Frames are read one after another from the start, and each is copied as the reader holds
        // it after the call.
        reader.ReadBodyAndCompose();
        pictures.push_back(reader.picture());
    }
    return pictures;
}

}  // namespace qvf::test
