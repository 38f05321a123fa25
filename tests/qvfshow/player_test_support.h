// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the player's tests: movies with chosen sound, the stream the player must produce from it, and a
// guard against the sound component's halt (which would end the test program with exit code 0).

#include <cstdint>
#include <filesystem>
#include <vector>

#include "container/qvf_header.h"
#include "writer/qvf_writer.h"

namespace qvfshow::test {

// Times the sound component asked to end the program since the test program started.
int HaltCount();

// Writes a movie of `frames` generated pictures (frame i stamped i * samplesPerFrame) and the given sound,
// cut into blocks of `frameLength` samples; returns its header.
qvf::TQvfInfo WriteMovie(const std::filesystem::path& path, const std::vector<uint8_t>& left,
                         const std::vector<uint8_t>& right, uint32_t frameLength, uint32_t frames = 1,
                         uint32_t samplesPerFrame = 1024, uint32_t sampleRate = 32768,
                         uint32_t magic = qvf::kMagicQvf1);

// The 16-bit stereo stream the audio reader makes of these samples (each output the mean of the current and
// the previous input of its channel, the first previous being 0), as little-endian bytes.
std::vector<uint8_t> SmoothedStream(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right);

// Overwrites a 32-bit word of a file.
void PatchWord(const std::filesystem::path& path, uint64_t offset, uint32_t value);

// Sound of n samples per channel that varies enough to make large blocks.
void NoisySound(uint32_t n, uint32_t seed, std::vector<uint8_t>& left, std::vector<uint8_t>& right);

}  // namespace qvfshow::test
