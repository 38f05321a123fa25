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

    [[gnu::noinline]] void RefillNearEnd() {
        while (count < 56) {
            const uint64_t byte = pos < len ? src[pos] : 0;
            bits |= byte << count;
            ++pos;
            count += 8;
        }
    }

    // The number of 1 bits before the next 0 bit; consumes that 0 bit too.
    inline uint32_t ReadOnes() {
        Refill();
        const unsigned z = static_cast<unsigned>(std::countr_one(bits));
        if (z < count) [[likely]] {
            bits >>= z + 1;
            count -= z + 1;
            return z;
        }
        return ReadLongOnes();
    }

    // A run of ones longer than the buffer only occurs in damaged blocks; the count wraps like the rest.
    [[gnu::noinline]] uint32_t ReadLongOnes() {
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
    inline uint32_t ReadField(uint32_t k) {
        if (count < k) [[unlikely]] Refill();
        const uint32_t v = static_cast<uint32_t>(bits) & LowBitMask[k];
        bits >>= k;
        count -= k;
        return v;
    }

    // Bytes the decoder has read so far: every byte that holds at least one consumed bit.
    uint64_t BytesUsed() const { return pos - count / 8; }
};

// Reads one code value for a channel and adapts its code parameters. Written without a branch on the
// escape, which is as frequent as it is unpredictable in real sound.
inline uint32_t ReadCodeValue(AudioBitReader& reader, TAudioChannelState& s) {
    const uint32_t q = reader.ReadOnes();
    const bool escaped = q != 0;
    const uint32_t field = reader.ReadField(escaped ? s.K2 : s.K1);
    const uint32_t w = ((q - 1u) << s.K2) + field;
    uint32_t sum2 = s.Sum2;
    uint32_t k2 = s.K2;
    audio::UpdateCodeParameter(sum2, k2, w);
    const uint32_t u = escaped ? w + PowerOfTwo[s.K1] : field;
    s.Sum2 = escaped ? sum2 : s.Sum2;
    s.K2 = escaped ? k2 : s.K2;
    audio::UpdateCodeParameter(s.Sum1, s.K1, u);
    return u;
}

inline int32_t DecodeChannelSample(AudioBitReader& reader, TAudioChannelState& s) {
    const int32_t e = audio::ResidualFromCode(ReadCodeValue(reader, s));
    const int32_t prediction = audio::PredictSample(s);
    return audio::FinishSample(s, e, prediction);
}

inline bool CodeParametersOutOfRange(const TAudioChannelState& s) {
    return (s.K1 > kMaxCodeParameter) | (s.K2 > kMaxCodeParameter);
}

}  // namespace

DecodeResult DecodeAudioBlockStates(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n,
                                    TAudioChannelState& channel0, TAudioChannelState& channel1) {
    DecodeResult result;
    if (n <= 0) return result;

    AudioBitReader reader{src, srcLen};
    // Working copies the compiler can keep close at hand; written back once at the end.
    TAudioChannelState c0 = channel0;
    TAudioChannelState c1 = channel1;
    int32_t i = 0;
    for (; i < n; ++i) {
        const int32_t a = DecodeChannelSample(reader, c0);
        const int32_t b = DecodeChannelSample(reader, c1);
        if (CodeParametersOutOfRange(c0) | CodeParametersOutOfRange(c1)) [[unlikely]] {
            result.status = DecodeStatus::Damaged;
            break;
        }
        audio::StereoFromChannels(a, b, left[i], right[i]);
    }
    channel0 = c0;
    channel1 = c1;
    if (i < n) {
        std::memset(left + i, 128, static_cast<size_t>(n - i));
        std::memset(right + i, 128, static_cast<size_t>(n - i));
    }
    const uint64_t used = reader.BytesUsed();
    if (used > srcLen && result.status == DecodeStatus::Ok) result.status = DecodeStatus::InputEndedEarly;
    result.consumed = static_cast<size_t>(used < srcLen ? used : srcLen);
    result.written = static_cast<size_t>(i);
    return result;
}

DecodeResult DecodeAudioBlock(const uint8_t* src, size_t srcLen, uint8_t* left, uint8_t* right, int32_t n) {
    TAudioChannelState channel0;
    TAudioChannelState channel1;
    return DecodeAudioBlockStates(src, srcLen, left, right, n, channel0, channel1);
}

}  // namespace qvf
