// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/split_outputs.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <fstream>

#include "container/info_report.h"
#include "split/split_job.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {

// Frames are stamped one block apart and the sound is exactly `blocks` whole blocks, so
// MakeTestMovie adds no padding. Other options keep their defaults.
MovieSpec SmallMovie(uint32_t magic, uint32_t frames, uint32_t blocks, uint32_t blockLength, uint32_t height) {
    MovieSpec spec;
    spec.Options.Magic = magic;
    spec.Options.Height = height;
    spec.Options.AudioFrameLength = blockLength;
    spec.FrameCount = frames;
    spec.SamplesPerFrame = blockLength;
    spec.AudioSamples = blocks * blockLength;
    return spec;
}

// Little-endian. A word past the end fails the calling test but returns 0, so the caller carries
// on.
uint32_t WordAt(const std::vector<uint8_t>& b, size_t offset) {
    if (offset + 4 > b.size()) {
        ADD_FAILURE() << "word at " << offset << " past the end of " << b.size() << " bytes";
        return 0;
    }
    return uint32_t(b[offset]) | uint32_t(b[offset + 1]) << 8 | uint32_t(b[offset + 2]) << 16 |
           uint32_t(b[offset + 3]) << 24;
}

void PatchWord(const std::filesystem::path& file, uint64_t offset, uint32_t value) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(offset));
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    f.write(bytes, 4);
    // ASSERT_TRUE only returns from this function, so the calling test goes on after a failed
    // patch.
    ASSERT_TRUE(f.good()) << "cannot patch " << file;
}

PngFacts ReadPng(const std::filesystem::path& file) {
    PngFacts facts;
    const std::vector<uint8_t> bytes = ReadWholeFile(file);
    // 8 bytes of signature and 25 of IHDR (length, type, 13 bytes of data, CRC) are needed before
    // the fixed offsets below can be read.
    if (bytes.size() < 8 + 25 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        ADD_FAILURE() << file << " is not a PNG file";
        return facts;
    }
    // IHDR follows the signature; the first IDAT's data starts with the zlib header.
    facts.BitDepth = bytes[24];
    // 8 bytes of signature, then 8 of chunk length and type, then 8 of width and height put the
    // depth at 24 and the colour type at 25. Compression and filter at 26 and 27 put interlace at
    // 28.
    facts.ColourType = bytes[25];
    facts.Interlace = bytes[28];
    // Walks the chunks, each its length plus 12 bytes (length, type, CRC), until the first IDAT.
    for (size_t p = 8; p + 8 <= bytes.size();) {
        const uint32_t length = uint32_t(bytes[p]) << 24 | uint32_t(bytes[p + 1]) << 16 |
                                uint32_t(bytes[p + 2]) << 8 | bytes[p + 3];
        if (std::equal(bytes.begin() + p + 4, bytes.begin() + p + 8, "IDAT") && p + 10 <= bytes.size()) {
            // The second zlib header byte is FLG, and its top two bits are the compression-level
            // field. The size check above makes sure that byte exists.
            facts.DeflateLevelField = bytes[p + 9] >> 6;
            break;
        }
        p += 12 + size_t(length);
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << file << ": " << image.message;
        return facts;
    }
    // The simplified libpng API converts whatever the file holds to 8-bit BGR. The row stride of 0
    // below asks for rows packed at width * 3 bytes.
    image.format = PNG_FORMAT_BGR;
    facts.Width = image.width;
    facts.Height = image.height;
    facts.Bgr.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, facts.Bgr.data(), 0, nullptr)) {
        ADD_FAILURE() << file << ": " << image.message;
        // A failed decode leaves no pixels, so the picture comparison in ExpectSplitOutputs fails
        // too.
        facts.Bgr.clear();
    }
    return facts;
}

std::vector<std::vector<uint8_t>> StoredFrameBlocks(const std::filesystem::path& movie) {
    const std::vector<uint8_t> bytes = ReadWholeFile(movie);
    const bool qvf2 = std::equal(bytes.begin(), bytes.begin() + 4, "QVF2");
    // The word at offset 4 is the video section's offset. That section's first word is the frame
    // count, and frame records start 16 bytes in.
    const uint32_t videoOffset = WordAt(bytes, 4);
    const uint32_t frames = WordAt(bytes, videoOffset);
    std::vector<std::vector<uint8_t>> blocks;
    size_t p = size_t(videoOffset) + 16;
    for (uint32_t n = 0; n < frames; ++n) {
        const uint32_t length = WordAt(bytes, p);
        const size_t skip = 4 + (qvf2 ? 4 : 0) + 512;  // stamp, type word, palette
        if (length < skip || p + 4 + length > bytes.size()) {
            ADD_FAILURE() << "frame " << n << " of " << movie << " has a bad length";
            break;
        }
        // The block is what follows the skipped header. A QVF2 record of length 2000 skips 520
        // bytes and yields 1480, and the next record starts 2004 bytes on.
        blocks.emplace_back(bytes.begin() + long(p + 4 + skip), bytes.begin() + long(p + 4 + length));
        p += 4 + length;
    }
    return blocks;
}

std::vector<uint8_t> ExpectedWav(uint32_t sampleRate, const std::vector<uint8_t>& left,
                                 const std::vector<uint8_t>& right, size_t samples) {
    // 44 header bytes plus two per sample frame: 8192 samples make 16428 bytes, a RIFF size of
    // 16420 and a data size of 16384.
    const uint32_t fileSize = uint32_t(44 + 2 * samples);
    std::vector<uint8_t> wav(fileSize);
    const auto text = [&](size_t at, const char* s) { std::copy(s, s + 4, wav.begin() + long(at)); };
    const auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    text(0, "RIFF");
    put(4, fileSize - 8, 4);
    text(8, "WAVE");
    text(12, "fmt ");
    put(16, 16, 4);
    put(20, 1, 2);               // PCM
    put(22, 2, 2);               // channels
    put(24, sampleRate, 4);
    put(28, sampleRate * 2, 4);  // bytes per second
    put(32, 2, 2);               // bytes per sample frame
    put(34, 8, 2);               // bits per sample
    text(36, "data");
    put(40, fileSize - 44, 4);
    // 8-bit samples, interleaved left then right.
    for (size_t i = 0; i < samples; ++i) {
        wav[44 + 2 * i] = left[i];
        wav[45 + 2 * i] = right[i];
    }
    return wav;
}

std::vector<std::string> FolderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, since directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

void ExpectSplitOutputs(const std::filesystem::path& movie, const MovieContents& contents, uint32_t sampleRate) {
    const SplitOutputs out = SplitOutputsFor(movie);
    const std::string report = BuildQvfInfoText(movie);
    // The info text must equal BuildQvfInfoText byte for byte, and the wave must hold every
    // decoded sample, padding included.
    EXPECT_EQ(ReadWholeFile(out.InfoText), std::vector<uint8_t>(report.begin(), report.end()));
    EXPECT_EQ(ReadWholeFile(out.Wave), ExpectedWav(sampleRate, contents.Left, contents.Right, contents.Left.size()));

    const auto blocks = StoredFrameBlocks(movie);
    // Fatal on a mismatch, so the loop below never indexes past contents.Pictures.
    ASSERT_EQ(blocks.size(), contents.Pictures.size());
    // The folder must hold exactly one lzs and one png file per frame, and nothing else.
    EXPECT_EQ(FolderListing(out.FrameFolder).size(), 2 * blocks.size());
    for (size_t n = 0; n < blocks.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        // The lzs file must be the stored block unchanged, without stamp, type word or palette.
        EXPECT_EQ(ReadWholeFile(FrameFileName(out, uint32_t(n), "lzs")), blocks[n]);
        const PngFacts png = ReadPng(FrameFileName(out, uint32_t(n), "png"));
        EXPECT_EQ(png.BitDepth, 8);
        EXPECT_EQ(png.ColourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.Interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(png.DeflateLevelField, 0);
        EXPECT_EQ(png.Width, contents.Pictures[n].Width);
        EXPECT_EQ(png.Height, contents.Pictures[n].Height);
        // Besides format, level field and size, the PNG's pixels must equal the composed picture
        // exactly.
        EXPECT_TRUE(png.Bgr == contents.Pictures[n].Pixels) << "the picture differs from the composed one";
    }
}

}  // namespace qvf::test
