// SPDX-License-Identifier: GPL-2.0-or-later
#include <bit>
#include <cstring>

#include "codecs/audio_codec.h"
#include "codecs/audio_predictor.h"

namespace qvf {

namespace {

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
        v = r;
    }
    return v;
}

// LSB-first bit reader over one block. The buffer holds 64 bits of which `count` are counted as taken; the
// bits above them, when there are any, are the stream's next bits already, so refills may OR over them.
// Past the end of the block the stream continues with zero bytes (a short block decodes as if padded).
struct AudioBitReader {
    const uint8_t* src;
    uint64_t len;
    uint64_t pos = 0;  // bytes taken into the buffer, counting the zero bytes past the end
    uint64_t bits = 0;
    unsigned count = 0;

    // Makes at least 56 bits available.
    inline void Refill() {
        if (pos + 8 <= len) [[likely]] {
            bits |= LoadLittleEndian64(src + pos) << count;
            pos += (63 - count) >> 3;
            count |= 56;
        } else {
            RefillNearEnd();
        }
    }

    inline void RefillNearEnd() {
        while (count < 56) {
            const uint64_t byte = pos < len ? src[pos] : 0;
            bits |= byte << count;
            ++pos;
            count += 8;
        }
    }

    // Reads one code: q, the number of 1 bits before the next 0 bit (that 0 bit consumed too), then a field
    // of k1 bits when q = 0 or of k2 bits otherwise, both widths at most kMaxCodeParameter. `escapeMask` is
    // all ones when q >= 1. The caller refills once per sample; a code that the bits at hand may not hold
    // whole refills again or takes the long way.
    inline void ReadCode(uint32_t k1, uint32_t k2, uint32_t& q, uint32_t& field, uint32_t& escapeMask) {
        if (TryReadCode(k1, k2, q, field, escapeMask)) [[likely]] return;
        Refill();
        if (TryReadCode(k1, k2, q, field, escapeMask)) return;
        q = ReadLongOnes();
        escapeMask = 0u - static_cast<uint32_t>(q != 0);
        field = ReadField(q != 0 ? k2 : k1);
    }

    // ReadCode when the run and the field lie within the bits at hand.
    inline bool TryReadCode(uint32_t k1, uint32_t k2, uint32_t& q, uint32_t& field, uint32_t& escapeMask) {
        // `count` never exceeds 63, so bit 63 is never a taken bit and may serve as the stop for the count.
        const uint32_t z = static_cast<uint32_t>(std::countr_zero(~bits | (uint64_t{1} << 63)));
        if (z + 1 + kMaxCodeParameter > count) return false;
        // Whether the code escapes is its first bit, known before the run is counted, and the lengths of
        // both cases are at hand as well: choosing adds a few arithmetic steps and no branch (escapes come
        // as often as not) to the bit stream's dependency chain.
        escapeMask = 0u - static_cast<uint32_t>(bits & 1);
        const uint32_t k = k1 + ((k2 - k1) & escapeMask);
        const uint32_t taken = z + 1 + k;
        field = static_cast<uint32_t>(bits >> (z + 1)) & ((uint32_t{1} << k) - 1);  // LowBitMask[k]
        bits >>= taken;
        count -= taken;
        q = z;
        return true;
    }

    // A run of ones that the buffer may not hold whole. Runs longer than a code ever needs only occur in
    // damaged blocks; the count wraps like the rest.
    uint32_t ReadLongOnes() {
        uint32_t q = 0;
        for (;;) {
            const unsigned z = static_cast<unsigned>(std::countr_one(bits));
            if (z < count) {
                bits >>= z + 1;
                count -= z + 1;
                return q + z;
            }
            q += count;
            bits >>= count;
            count = 0;
            Refill();
        }
    }

    // The next k bits as a little-endian field, k <= kMaxCodeParameter.
    uint32_t ReadField(uint32_t k) {
        if (count < k) Refill();
        const uint32_t v = static_cast<uint32_t>(bits) & LowBitMask[k];
        bits >>= k;
        count -= k;
        return v;
    }

    // Bytes the decoder has read so far: every byte that holds at least one consumed bit.
    uint64_t BytesUsed() const { return pos - count / 8; }
};

// Reads one code value for a channel and adapts its code parameters, without a branch on the escape.
inline uint32_t ReadCodeValue(AudioBitReader& reader, TAudioChannelState& s) {
    uint32_t q, field, escapeMask;
    reader.ReadCode(s.K1, s.K2, q, field, escapeMask);
    const uint32_t w = ((q - 1u) << s.K2) + field;
    const uint32_t u = audio::Select(escapeMask, w + PowerOfTwo[s.K1], field);
    audio::AdaptCodeParameters(s, escapeMask, w, u);
    return u;
}

inline bool CodeParametersOutOfRange(const TAudioChannelState& s) {
    return (s.K1 > kMaxCodeParameter) | (s.K2 > kMaxCodeParameter);
}

// The code parameters never depend on the predictors, so a block is decoded in two passes over chunks of
// samples: first the bit stream into the residuals of both channels, then the two predictors. Each pass
// keeps its working values in registers, which one loop doing both could not.
constexpr int32_t kChunkLength = 512;

// Reads the residuals of up to `count` samples. Returns how many samples kept both channels' code
// parameters in range; the sample at that index, if below `count`, drove one of them out.
int32_t ReadResiduals(AudioBitReader& reader, TAudioChannelState& channel0, TAudioChannelState& channel1,
                      int32_t* e0, int32_t* e1, int32_t count) {
    AudioBitReader r = reader;
    TAudioChannelState c0 = channel0;
    TAudioChannelState c1 = channel1;
    int32_t i = 0;
    for (; i < count; ++i) {
        r.Refill();
        e0[i] = audio::ResidualFromCode(ReadCodeValue(r, c0));
        e1[i] = audio::ResidualFromCode(ReadCodeValue(r, c1));
        // Sound keeps the parameters far below the limit: one test of all four in the common case.
        if ((c0.K1 | c0.K2 | c1.K1 | c1.K2) >= 16) [[unlikely]] {
            if (CodeParametersOutOfRange(c0) | CodeParametersOutOfRange(c1)) break;
        }
    }
    reader = r;
    channel0 = c0;
    channel1 = c1;
    return i;
}

// Turns `count` residuals of both channels into samples. The two channels run side by side: each one's
// prediction waits on its previous sample, and the other channel fills that wait.
void Reconstruct(TAudioChannelState& channel0, TAudioChannelState& channel1, const int32_t* e0, const int32_t* e1,
                 uint8_t* left, uint8_t* right, int32_t count) {
    if (count <= 0) return;
    audio::ChannelPredictor predictor0(channel0);
    audio::ChannelPredictor predictor1(channel1);
    for (int32_t i = 0; i < count; ++i) {
        predictor0.Predict();
        predictor1.Predict();
        const int32_t a = predictor0.Finish(e0[i]);
        const int32_t b = predictor1.Finish(e1[i]);
        audio::StereoFromChannels(a, b, left[i], right[i]);
    }
    predictor0.Store(channel0);
    predictor1.Store(channel1);
}

}  // namespace

DecodeResult DecodeAudioBlockStates(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n,
                                    TAudioChannelState& channel0, TAudioChannelState& channel1) {
    DecodeResult result;
    if (n <= 0) return result;

    AudioBitReader reader{src, srcLen};
    int32_t e0[kChunkLength];
    int32_t e1[kChunkLength];
    int32_t done = 0;
    // States handed in with a parameter out of range are as damaged as a block that drives one there.
    bool damaged = CodeParametersOutOfRange(channel0) | CodeParametersOutOfRange(channel1);
    while (done < n && !damaged) {
        const int32_t count = n - done < kChunkLength ? n - done : kChunkLength;
        const int32_t good = ReadResiduals(reader, channel0, channel1, e0, e1, count);
        Reconstruct(channel0, channel1, e0, e1, left + done, right + done, good);
        done += good;
        damaged = good < count;
    }
    if (damaged) {
        result.status = DecodeStatus::Damaged;
        std::memset(left + done, 128, static_cast<size_t>(n - done));
        std::memset(right + done, 128, static_cast<size_t>(n - done));
    }
    const uint64_t used = reader.BytesUsed();
    if (used > srcLen && result.status == DecodeStatus::Ok) result.status = DecodeStatus::InputEndedEarly;
    result.consumed = static_cast<size_t>(used < srcLen ? used : srcLen);
    result.written = static_cast<size_t>(done);
    return result;
}

DecodeResult DecodeAudioBlock(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n) {
    TAudioChannelState channel0;
    TAudioChannelState channel1;
    return DecodeAudioBlockStates(src, srcLen, left, right, n, channel0, channel1);
}

}  // namespace qvf
