// SPDX-License-Identifier: GPL-2.0-or-later
// Arbitrary data through our three encoders and back: LZ77, word-LZ and audio must give back every byte.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/audio_codec.h"
#include "codecs/lz77.h"
#include "codecs/word_lz.h"
#include "container/qvf_header.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Runs both LZ coders over the same bytes; each output buffer is sized by that coder's worst-case
// bound before encoding.
void LzRoundTrip(const uint8_t* data, size_t size) {
    std::vector<uint8_t> block(qvf::Lz77MaxEncodedSize(size));
    const uint32_t n = qvf::Lz77Encode(data, uint32_t(size), block.data(), block.size());
    // LZ77 output must come in whole four-byte units and fit the bound.
    Check(n % 4 == 0 && n <= block.size());
    std::vector<uint8_t> back(size);
    // Empty input is decoded from the block's first four bytes instead of from n bytes.
    const qvf::DecodeResult r = qvf::Lz77Decode(block.data(), size == 0 ? 4 : n, back.data(), back.size());
    Check(r.ok() && r.written == size && (size == 0 || std::memcmp(back.data(), data, size) == 0));

    std::vector<uint8_t> words(qvf::WordLzMaxEncodedSize(size));
    const uint32_t m = qvf::WordLzEncode(data, uint32_t(size), words.data(), words.size());
    Check(m <= words.size());
    std::vector<uint8_t> back2(size);
    const qvf::DecodeResult r2 = qvf::WordLzDecode(words.data(), m, back2.data(), back2.size());
    Check(r2.ok() && r2.written == size && (size == 0 || std::memcmp(back2.data(), data, size) == 0));
}

// Splits the input into two equal channels. For 7 bytes n is 3: left is bytes 0 to 2, right is
// bytes 3 to 5, and the last byte is unused. n never exceeds kMaxAudioFrameLength.
void AudioRoundTrip(const uint8_t* data, size_t size) {
    const size_t n = std::min<size_t>(size / 2, qvf::kMaxAudioFrameLength);
    const uint8_t* left = data;
    const uint8_t* right = data + n;
    std::vector<uint8_t> block;
    qvf::EncodeAudioBlock(left, right, int32_t(n), block);
    std::vector<uint8_t> l(n), r(n);
    const qvf::DecodeResult d = qvf::DecodeAudioBlock(block.data(), block.size(), l.data(), r.data(), int32_t(n));
    Check(d.ok() && (n == 0 || (std::memcmp(l.data(), left, n) == 0 && std::memcmp(r.data(), right, n) == 0)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer inputs are cut at the largest plane size before either round trip.
    if (size > qvf::kMaxPlaneSize) size = qvf::kMaxPlaneSize;
    LzRoundTrip(data, size);
    AudioRoundTrip(data, size);
    return 0;
}
