// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Test movies made by our own writer, with what a correct reader must get back from them: the composed
// picture of every frame and the decoded samples of every audio block.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "codecs/video_frame.h"
#include "writer/qvf_writer.h"

namespace qvf::test {

struct MovieSpec {
    QvfWriterOptions Options;     // version, size, rates, frame mode...
    uint32_t FrameCount = 8;
    uint32_t SamplesPerFrame = 1024;  // frame i is stamped i * SamplesPerFrame
    uint32_t AudioSamples = 8192;     // per channel; padded with silence to whole blocks
    uint32_t Seed = 1;
};

struct MovieContents {
    std::vector<Picture> Pictures;       // composed picture of each frame, as a reader must compose it
    std::vector<uint32_t> SampleStamps;
    std::vector<uint8_t> Left, Right;    // every decoded sample, whole blocks (silence padding included)
};

// Writes a movie of generated moving pictures (at most 255 colours per frame, RGB555-exact, parts of each
// picture unchanged so index 0 occurs) and generated music-like stereo sound.
MovieContents MakeTestMovie(const std::filesystem::path& path, const MovieSpec& spec);

// Every picture a play from the start composes, in order (the reference for jumps and steps).
std::vector<Picture> PlayAllPictures(const std::filesystem::path& path, const TQvfInfo& info);

// The generated picture i of a movie (24-bit BGR, already RGB555-exact).
std::vector<uint8_t> GeneratePicture(uint32_t width, uint32_t height, uint32_t index, uint32_t seed);
// Generated stereo sound, n samples per channel.
void GenerateSound(uint32_t n, uint32_t seed, std::vector<uint8_t>& left, std::vector<uint8_t>& right);

}  // namespace qvf::test
