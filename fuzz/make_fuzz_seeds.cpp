// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the seed corpora of the fuzz targets from material our own writer and encoders make:
//   make_fuzz_seeds OUTPUT_FOLDER     (one sub-folder per target)

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/audio_codec.h"
#include "codecs/lz77.h"
#include "codecs/word_lz.h"
#include "writer/qvf_writer.h"

namespace fs = std::filesystem;

namespace {

// Creates the corpus folder on first use, so a target's folder appears with its first seed. A file
// of the same name already there is overwritten.
void Save(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads the file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a BGR picture 256 pixels wide and `height` rows tall: a gradient background plus a box 24
// pixels wide and 12 rows high. The box's left edge is at frame * 8 (0, 8 and 16 for frames 0 to
// 2), so consecutive frames differ only in a small area.
std::vector<uint8_t> Picture(uint32_t height, uint32_t frame) {
    std::vector<uint8_t> bgr(size_t(256) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint8_t* p = bgr.data() + (size_t(y) * 256 + x) * 3;
            const bool box = x >= frame * 8 && x < frame * 8 + 24 && y < 12;
            p[0] = uint8_t(box ? 248 : (x / 16) * 16);
            p[1] = uint8_t(box ? 40 : (y * 8) & 0xF8);
            p[2] = uint8_t(box ? 200 : ((x + y) * 4) & 0xF8);
        }
    return bgr;
}

// Makes unsigned 8-bit samples centred on 128. With amplitude 127 they range from 1 to 255, so
// every amplitude used here stays within a byte.
std::vector<uint8_t> Tone(uint32_t n, double f, double amplitude) {
    std::vector<uint8_t> s(n);
    for (uint32_t i = 0; i < n; ++i) s[i] = uint8_t(std::lround(128 + amplitude * std::sin(i * f)));
    return s;
}

// The two leading bytes most targets read as a parameter (capacity or sample count).
std::vector<uint8_t> WithParameter(uint16_t value, const std::vector<uint8_t>& payload) {
    // Little-endian, in the order the targets' Input::Take(2) reads it back: 4096 becomes the
    // bytes 0x00, 0x10.
    std::vector<uint8_t> out{uint8_t(value), uint8_t(value >> 8)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    // One scratch movie is reused for every version and removed after the loop.
    const fs::path scratch = out / "scratch.qvf";

    // Each entry gives one seed file named after it; the last writes the newest magic with raw
    // frames instead of word-LZ ones.
    struct Version {
        const char* name;
        uint32_t magic;
        qvf::Qvf2FrameMode mode;
    } versions[] = {{"qvf0", qvf::kMagicQvf0, qvf::Qvf2FrameMode::WordLz},
                    {"qvf1", qvf::kMagicQvf1, qvf::Qvf2FrameMode::WordLz},
                    {"qvf2", qvf::kMagicQvf2, qvf::Qvf2FrameMode::WordLz},
                    {"qvf2raw", qvf::kMagicQvf2, qvf::Qvf2FrameMode::Raw}};
    for (const auto& v : versions) {
        qvf::QvfWriterOptions options;
        options.Magic = v.magic;
        options.FrameMode = v.mode;
        options.Height = 16;
        options.AudioFrameLength = 256;
        options.VideoSeekTable = {1, 2, 3, 4};
        {
            // The writer is scoped to this block, so it is destroyed before ReadAll reads the
            // scratch movie back.
            qvf::QvfWriter writer(scratch, options);
            for (uint32_t f = 0; f < 3; ++f) writer.AddFrame(Picture(16, f).data(), f * 256);
            // Writes 700 samples a channel, more than two of the 256-sample audio frames set
            // above; the two channels get different frequencies and amplitudes.
            const auto left = Tone(700, 0.05, 90), right = Tone(700, 0.031, 60);
            writer.AddAudio(left.data(), right.data(), left.size());
            writer.Finish();
        }
        const auto movie = ReadAll(scratch);
        // The same movie seeds both the movie walk and the header target.
        Save(out / "movie_walk_fuzzer", v.name, movie);
        Save(out / "header_fuzzer", v.name, movie);
    }
    fs::remove(scratch);

    const auto plane = [] {
        std::vector<uint8_t> p(256 * 16);
        // In each 256-byte row the left 128 bytes are zero and the right half holds values 1 to 9
        // that follow a period of 7 bytes. This gives the LZ coders both long runs and short
        // repeats.
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i % 256) < 128 ? 0 : (i / 7) % 9 + 1);
        return p;
    }();
    // The buffer is sized to the encoder's worst case, then shrunk to the bytes it actually wrote.
    std::vector<uint8_t> block(qvf::Lz77MaxEncodedSize(plane.size()));
    block.resize(qvf::Lz77Encode(plane.data(), uint32_t(plane.size()), block.data(), block.size()));
    // Capacity 4096 is the plane's exact size; the second seed gives the same block only 100 bytes
    // of room.
    Save(out / "lz77_decode_fuzzer", "plane", WithParameter(uint16_t(plane.size()), block));
    Save(out / "lz77_decode_fuzzer", "short_capacity", WithParameter(100, block));

    std::vector<uint8_t> words(qvf::WordLzMaxEncodedSize(plane.size()));
    words.resize(qvf::WordLzEncode(plane.data(), uint32_t(plane.size()), words.data(), words.size()));
    Save(out / "word_lz_decode_fuzzer", "plane", WithParameter(uint16_t(plane.size()), words));

    for (uint32_t n : {1u, 8u, 255u, 1024u}) {
        const auto left = Tone(n, 0.07, 100), right = Tone(n, 0.013, 120);
        std::vector<uint8_t> audio;
        qvf::EncodeAudioBlock(left.data(), right.data(), int32_t(n), audio);
        Save(out / "audio_decode_fuzzer", "tone" + std::to_string(n), WithParameter(uint16_t(n), audio));
    }
    // The round-trip target reads raw data with no leading parameter.
    Save(out / "round_trip_fuzzer", "plane", plane);
    Save(out / "round_trip_fuzzer", "tone", Tone(2000, 0.02, 127));

    // 64 pixels wide, 40 rows of a filter byte and pixels of a few colours with runs, as composed frames have.
    std::vector<uint8_t> picture{0, 63};
    // The leading bytes 0 and 63 make the pixel target's width 1 + 63 % 512 = 64. Each row is then
    // 1 + 3 * 64 = 193 bytes, and 40 rows make 7720.
    for (int y = 0; y < 40; ++y) {
        picture.push_back(0);
        for (int x = 0; x < 64; ++x) {
            // Each colour covers 8 columns by 5 rows and steps through 0, 60, 120 and 180.
            const uint8_t c = uint8_t(((x / 8 + y / 5) % 4) * 60);
            picture.insert(picture.end(), {c, uint8_t(255 - c), uint8_t(x < y ? 0 : 200)});
        }
    }
    Save(out / "pixel_deflate_fuzzer", "frame", picture);
    return 0;
}
