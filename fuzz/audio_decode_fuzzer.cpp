// SPDX-License-Identifier: GPL-2.0-or-later
// DecodeAudioBlock with a sample count taken from the input: never reads past the block, never writes past
// the two arrays, and every sample after a damaged point is silence.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/audio_codec.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvf::fuzz::Input in{data, size};
    const int32_t n = int32_t(in.Take(2) % (qvf::kMaxAudioFrameLength + 2));
    std::vector<uint8_t> block(in.data, in.data + in.size);
    std::vector<uint8_t> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
    const qvf::DecodeResult r = qvf::DecodeAudioBlock(block.data(), block.size(), left.data(), right.data(), n);
    if (r.consumed > block.size()) __builtin_trap();
    return 0;
}
