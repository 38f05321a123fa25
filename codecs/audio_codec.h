// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The audio block: an adaptive two-parameter variable-length code (LSB-first bit stream), zigzag residuals,
// an 8-tap sign-sign adaptive predictor over a cascade of differences, 15/16 de-emphasis and a mid/side
// stereo step. Every block decodes from a fresh state into two channels of unsigned 8-bit PCM.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/decode_status.h"

namespace qvf {

constexpr uint32_t kMaxAudioFrameLength = 4096;  // samples per channel and block
constexpr uint32_t kMaxAudioBlockBytes = 16385;  // bytes of one stored block
constexpr uint32_t kMaxCodeParameter = 25;       // K1/K2 beyond this only a damaged block reaches

struct TAudioChannelState {
    int32_t LastOutput = 0;
    int32_t LastResidual = 0;
    int32_t Coef[8] = {};
    int32_t Adapt[9] = {};
    int32_t Hist[9] = {};
    uint32_t K1 = 10;
    uint32_t K2 = 10;
    uint32_t Sum1 = 16384;
    uint32_t Sum2 = 16384;
};

extern const uint32_t LowBitMask[33];
extern const uint32_t PowerOfTwo[40];
extern const uint32_t KThreshold[36];

// Decodes one block of `srcLen` bytes into n samples of `left` and `right`. Bits past the end of the block
// read as 0; a block that drives K1 or K2 above 25 is damaged: decoding stops there, the remaining samples
// are 128 and the status is Damaged. n <= 0 writes nothing.
// `written` counts the samples per channel the block produced (those before a damaged one), `consumed` the
// bytes of `src` holding a bit that was read; InputEndedEarly says that bits past `srcLen` were needed.
DecodeResult DecodeAudioBlock(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n);

// DecodeAudioBlock from given channel states (fresh ones for a real block) that it leaves as the last
// decoded sample left them, for tools and tests that look at the coder's inner state. In a damaged block
// the code parameters include the sample that drove one out of range, the predictor fields stop before it.
DecodeResult DecodeAudioBlockStates(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n,
                                    TAudioChannelState& channel0, TAudioChannelState& channel1);

// Encodes n samples per channel into one block that DecodeAudioBlock turns back into exactly these samples.
// Appends to `out` and returns the number of bytes appended.
size_t EncodeAudioBlock(const uint8_t* left, const uint8_t* right, int32_t n, std::vector<uint8_t>& out);

}  // namespace qvf
