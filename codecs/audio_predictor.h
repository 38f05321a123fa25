#pragma once
// The per-channel state machine of the audio block, shared by the decoder and the encoder so that both run
// the very same prediction, reconstruction and code-parameter adaptation. All arithmetic wraps in 32 bits:
// sums and products go through uint32_t, right shifts of signed values are arithmetic.

#include <cstdint>

#include "codecs/audio_codec.h"

namespace qvf::audio {

inline constexpr uint32_t ToUnsigned(int32_t v) { return static_cast<uint32_t>(v); }
inline constexpr int32_t ToSigned(uint32_t v) { return static_cast<int32_t>(v); }  // modular since C++20

// +1 for v >= 0, -1 for v < 0: zero steers the coefficients as a positive input does.
inline constexpr int32_t SignOf(int32_t v) { return (v >> 31) | 1; }

// Residual e from the unsigned code value u: 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2. The magnitude is (u + 1) / 2
// for odd u and u / 2 for even u, both equal to (u + 1) >> 1 in wrapping arithmetic; even values negate it.
inline constexpr int32_t ResidualFromCode(uint32_t u) {
    const uint32_t magnitude = (u + 1u) >> 1;
    const uint32_t negate = (u & 1u) - 1u;  // all ones for even u
    return ToSigned((magnitude ^ negate) - negate);
}

inline constexpr uint32_t CodeFromResidual(int32_t e) {
    return e > 0 ? 2u * ToUnsigned(e) - 1u : 0u - 2u * ToUnsigned(e);
}

// Moves the parameter k of a code towards the magnitude of the values it carries: sum follows sixteen times
// their running mean, and k steps by at most one so a single outlier cannot derail it.
inline void UpdateCodeParameter(uint32_t& sum, uint32_t& k, uint32_t u) {
    sum = sum + u - (sum >> 4);
    if (k > 0 && KThreshold[k] > sum) {
        --k;
    } else if (KThreshold[k + 1] < sum) {
        ++k;
    }
}

// First half of a sample: adapts the coefficients with the sign of the previous residual (sign-sign LMS),
// forms the prediction from the difference cascade and records the adaptation steps for the inputs it
// used. Returns the predicted value acc >> 10.
inline int32_t PredictSample(TAudioChannelState& s) {
    const int32_t r = s.LastResidual;
    const uint32_t direction = ToUnsigned((r > 0) - (r < 0));
    uint32_t acc = 512;
    for (int j = 0; j < 8; ++j) {
        const uint32_t c = ToUnsigned(s.Coef[j]) + direction * ToUnsigned(s.Adapt[j]);
        s.Coef[j] = ToSigned(c);
        acc += c * ToUnsigned(s.Hist[j]);
    }
    s.Adapt[8] = 4 * SignOf(s.Hist[7]);
    s.Adapt[7] = 2 * SignOf(s.Hist[6]);
    s.Adapt[6] = 2 * SignOf(s.Hist[5]);
    s.Adapt[5] = SignOf(s.Hist[4]);
    return ToSigned(acc) >> 10;
}

// What the de-emphasis filter adds to the next reconstructed value: 15/16 of the previous output.
inline int32_t DeemphasisTerm(const TAudioChannelState& s) {
    return ToSigned(15u * ToUnsigned(s.LastOutput)) >> 4;
}

// Second half of a sample: takes the residual e, rebuilds the value, feeds the difference cascade, moves
// the windows and applies the de-emphasis. Returns the channel's output for this sample.
inline int32_t FinishSample(TAudioChannelState& s, int32_t e, int32_t prediction) {
    s.LastResidual = e;
    const uint32_t x = ToUnsigned(e) + ToUnsigned(prediction);
    const uint32_t d1 = x - ToUnsigned(s.Hist[7]);
    const uint32_t d2 = d1 - ToUnsigned(s.Hist[6]);
    const uint32_t d3 = d2 - ToUnsigned(s.Hist[5]);
    for (int j = 0; j < 4; ++j) {
        s.Hist[j] = s.Hist[j + 1];
    }
    s.Hist[4] = ToSigned(d3);
    s.Hist[5] = ToSigned(d2);
    s.Hist[6] = ToSigned(d1);
    s.Hist[7] = ToSigned(x);
    s.Hist[8] = ToSigned(x);
    for (int j = 0; j < 8; ++j) {
        s.Adapt[j] = s.Adapt[j + 1];
    }
    const uint32_t y = x + ToUnsigned(DeemphasisTerm(s));
    s.LastOutput = ToSigned(y);
    return ToSigned(y);
}

// The stereo step: channel 0 carries Right - Left, channel 1 the mid value Right - (Right - Left) / 2, both
// on the signed scale; the division truncates towards zero.
inline void StereoFromChannels(int32_t a, int32_t b, uint8_t& left, uint8_t& right) {
    const uint32_t s = ToUnsigned(b) + ToUnsigned(a / 2);
    left = static_cast<uint8_t>(s - ToUnsigned(a) + 128u);
    right = static_cast<uint8_t>(s + 128u);
}

}  // namespace qvf::audio
