// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the tests of the split share (no Qt): small test movies, an independent reading of the files a split
// writes (PNG files through libpng), and the check of a split's outputs against the movie the test made.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/movie_factory.h"

namespace qvf::test {

// A small movie: `blocks` audio blocks of `blockLength` samples, one frame per block's worth of samples,
// pictures 256 x `height`.
MovieSpec SmallMovie(uint32_t magic, uint32_t frames, uint32_t blocks, uint32_t blockLength = 256,
                     uint32_t height = 32);

struct PngFacts {
    uint32_t Width = 0, Height = 0;
    int BitDepth = 0, ColourType = 0, Interlace = 0;
    int DeflateLevelField = -1;  // FLEVEL of the zlib stream: 0 means the fastest setting
    std::vector<uint8_t> Bgr;    // the pixels, blue, green, red
};
// Reads a PNG file with libpng; fails the test (and returns empty facts) when it is not a valid PNG.
PngFacts ReadPng(const std::filesystem::path& file);

// The frame data blocks of a movie as stored, found by walking the records without the codecs.
std::vector<std::vector<uint8_t>> StoredFrameBlocks(const std::filesystem::path& movie);

// The WAV file a split must write for these samples at this rate.
std::vector<uint8_t> ExpectedWav(uint32_t sampleRate, const std::vector<uint8_t>& left,
                                 const std::vector<uint8_t>& right, size_t samples);

// Checks every output of a finished split of `movie` against what the movie holds: the info text, the WAV
// file, and for every frame the stored block and the composed picture.
void ExpectSplitOutputs(const std::filesystem::path& movie, const MovieContents& contents, uint32_t sampleRate);

// The names of the files in a folder, sorted.
std::vector<std::string> FolderListing(const std::filesystem::path& folder);

// Reads one little-endian word of a file's bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset);
// Overwrites one little-endian word of a file.
void PatchWord(const std::filesystem::path& file, uint64_t offset, uint32_t value);

}  // namespace qvf::test
