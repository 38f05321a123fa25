// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The per-channel state machine of the audio block, shared by the decoder and the encoder so that both run
// the very same prediction, reconstruction and code-parameter adaptation. All arithmetic wraps in 32 bits:
// sums and products go through uint32_t, right shifts of signed values are arithmetic.

#include <cstdint>

#include "codecs/audio_codec.h"

// QVF_AUDIO_NO_SSE2 builds the portable form on x86 too, to check it there.
#if !defined(QVF_AUDIO_NO_SSE2) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define QVF_AUDIO_SSE2 1
#include <emmintrin.h>
#endif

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

// `whenSet` where mask is all ones, `otherwise` where it is 0; arithmetic, so compilers keep it free of a
// branch (the escape it selects on is as frequent as it is unpredictable in real sound).
inline constexpr uint32_t Select(uint32_t mask, uint32_t whenSet, uint32_t otherwise) {
    return otherwise ^ ((otherwise ^ whenSet) & mask);
}

// The parameter k of a code follows the magnitude of the values it carries: k steps up when the running
// sum exceeds KThreshold[k + 1] and down when it falls below KThreshold[k], never below 0 and by at most
// one step per value, so a single outlier cannot derail it. The two conditions exclude each other and are
// taken as 0/1 terms, as whether k moves is as unpredictable as the sound; a step down from 0 wraps to
// 0xFFFFFFFF, which the last line turns back into 0.
inline uint32_t SteppedCodeParameter(uint32_t sum, uint32_t k) {  // k <= 34
    const uint32_t stepped = k + (KThreshold[k + 1] < sum) - (KThreshold[k] > sum);
    return stepped + (stepped >> 31);
}

// Sum follows sixteen times the running mean of the values.
inline uint32_t NextCodeSum(uint32_t sum, uint32_t u) { return sum + u - (sum >> 4); }

inline void UpdateCodeParameter(uint32_t& sum, uint32_t& k, uint32_t u) {
    sum = NextCodeSum(sum, u);
    k = SteppedCodeParameter(sum, k);
}

// Adapts both code parameters of a channel after one value: an escaped value (escapeMask all ones) steers
// K2 with w, its part past 2^K1, first; then the whole value u steers K1.
inline void AdaptCodeParameters(TAudioChannelState& s, uint32_t escapeMask, uint32_t w, uint32_t u) {
    const uint32_t sum2 = Select(escapeMask, NextCodeSum(s.Sum2, w), s.Sum2);
    s.K2 = Select(escapeMask, SteppedCodeParameter(sum2, s.K2), s.K2);
    s.Sum2 = sum2;
    UpdateCodeParameter(s.Sum1, s.K1, u);
}

// The two halves of a sample, step by step on the state record. They are the reference for
// ChannelPredictor below, and its body where SSE2 is missing.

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
inline int32_t DeemphasisOf(int32_t lastOutput) { return ToSigned(15u * ToUnsigned(lastOutput)) >> 4; }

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
    const uint32_t y = x + ToUnsigned(DeemphasisOf(s.LastOutput));
    s.LastOutput = ToSigned(y);
    return ToSigned(y);
}

// A channel's predictor and de-emphasis as the coders run them sample after sample: the eight-entry windows
// live in SSE2 registers (two vectors each) instead of being shifted through memory. Results are those of
// PredictSample and FinishSample to the bit.
class ChannelPredictor {
public:
    explicit ChannelPredictor(const TAudioChannelState& s);
    // Writes the predictor fields back (not the code parameters). Slot 8 of both windows mirrors slot 7, as
    // after any sample.
    void Store(TAudioChannelState& s) const;

    // The first half of a sample; returns the prediction acc >> 10.
    int32_t Predict();
    // What the de-emphasis will add to the next value.
    int32_t DeemphasisTerm() const;
    // The second half of the sample just predicted: returns the channel's output for residual e.
    int32_t Finish(int32_t e);

private:
#ifdef QVF_AUDIO_SSE2
    static __m128i Load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Save(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    // (low[1], low[2], low[3], high[0]): a window of eight moved down by one.
    static __m128i MoveDown(__m128i low, __m128i high) {
        return _mm_or_si128(_mm_srli_si128(low, 4), _mm_slli_si128(high, 12));
    }

    __m128i coef0_, coef1_;    // Coef[0..3], Coef[4..7]
    __m128i adapt0_, adapt1_;  // Adapt[0..3], Adapt[4..7]
    __m128i hist0_, hist1_;    // Hist[0..3], Hist[4..7]
    __m128i acc_ = _mm_setzero_si128();  // lane 0: acc of the sample being predicted
    int32_t lastOutput_;
    int32_t lastResidual_;
#else
    TAudioChannelState state_;
    int32_t prediction_ = 0;
#endif
};

#ifdef QVF_AUDIO_SSE2

inline ChannelPredictor::ChannelPredictor(const TAudioChannelState& s)
    : coef0_(Load(s.Coef)),
      coef1_(Load(s.Coef + 4)),
      adapt0_(Load(s.Adapt)),
      adapt1_(Load(s.Adapt + 4)),
      hist0_(Load(s.Hist)),
      hist1_(Load(s.Hist + 4)),
      lastOutput_(s.LastOutput),
      lastResidual_(s.LastResidual) {}

inline void ChannelPredictor::Store(TAudioChannelState& s) const {
    Save(s.Coef, coef0_);
    Save(s.Coef + 4, coef1_);
    Save(s.Adapt, adapt0_);
    Save(s.Adapt + 4, adapt1_);
    Save(s.Hist, hist0_);
    Save(s.Hist + 4, hist1_);
    s.Adapt[8] = s.Adapt[7];
    s.Hist[8] = s.Hist[7];
    s.LastOutput = lastOutput_;
    s.LastResidual = lastResidual_;
}

inline int32_t ChannelPredictor::DeemphasisTerm() const { return DeemphasisOf(lastOutput_); }

inline int32_t ChannelPredictor::Predict() {
    // Sign-sign update: add the steps after a positive residual, subtract them after a negative one.
    const __m128i up = _mm_set1_epi32(-static_cast<int32_t>(lastResidual_ > 0));
    const __m128i down = _mm_set1_epi32(-static_cast<int32_t>(lastResidual_ < 0));
    coef0_ = _mm_sub_epi32(_mm_add_epi32(coef0_, _mm_and_si128(adapt0_, up)), _mm_and_si128(adapt0_, down));
    coef1_ = _mm_sub_epi32(_mm_add_epi32(coef1_, _mm_and_si128(adapt1_, up)), _mm_and_si128(adapt1_, down));

    // Only the low 32 bits of each product count, so the even and odd lanes are multiplied as unsigned
    // 32 x 32 -> 64 bits and summed in the low halves.
    __m128i sum = _mm_add_epi32(_mm_mul_epu32(coef0_, hist0_),
                                _mm_mul_epu32(_mm_srli_epi64(coef0_, 32), _mm_srli_epi64(hist0_, 32)));
    sum = _mm_add_epi32(sum, _mm_mul_epu32(coef1_, hist1_));
    sum = _mm_add_epi32(sum, _mm_mul_epu32(_mm_srli_epi64(coef1_, 32), _mm_srli_epi64(hist1_, 32)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    acc_ = _mm_add_epi32(sum, _mm_cvtsi32_si128(512));

    // Steps for the inputs just used, weighted 1, 2, 2, 4 and signed like Hist[4..7], with the window
    // moved down already: Adapt[0..3] take the old Adapt[1..4].
    const __m128i negative = _mm_srai_epi32(hist1_, 31);
    adapt0_ = MoveDown(adapt0_, adapt1_);
    adapt1_ = _mm_sub_epi32(_mm_xor_si128(_mm_setr_epi32(1, 2, 2, 4), negative), negative);
    return _mm_cvtsi128_si32(_mm_srai_epi32(acc_, 10));
}

inline int32_t ChannelPredictor::Finish(int32_t e) {
    lastResidual_ = e;
    const __m128i x = _mm_add_epi32(_mm_srai_epi32(acc_, 10), _mm_cvtsi32_si128(e));  // lane 0
    // The new Hist[4..7] are x - (H5 + H6 + H7), x - (H6 + H7), x - H7 and x: the third, second and first
    // differences and x itself.
    const __m128i tail = _mm_srli_si128(hist1_, 4);  // H5, H6, H7, 0
    const __m128i tailSums = _mm_add_epi32(_mm_add_epi32(tail, _mm_srli_si128(tail, 4)), _mm_srli_si128(tail, 8));
    hist0_ = MoveDown(hist0_, hist1_);
    hist1_ = _mm_sub_epi32(_mm_shuffle_epi32(x, 0), tailSums);
    const int32_t y = ToSigned(ToUnsigned(_mm_cvtsi128_si32(x)) + ToUnsigned(DeemphasisTerm()));
    lastOutput_ = y;
    return y;
}

#else

inline ChannelPredictor::ChannelPredictor(const TAudioChannelState& s) : state_(s) {}

inline void ChannelPredictor::Store(TAudioChannelState& s) const {
    const uint32_t k1 = s.K1, k2 = s.K2, sum1 = s.Sum1, sum2 = s.Sum2;
    s = state_;
    s.Adapt[8] = s.Adapt[7];
    s.Hist[8] = s.Hist[7];
    s.K1 = k1;
    s.K2 = k2;
    s.Sum1 = sum1;
    s.Sum2 = sum2;
}

inline int32_t ChannelPredictor::DeemphasisTerm() const { return DeemphasisOf(state_.LastOutput); }

inline int32_t ChannelPredictor::Predict() { return prediction_ = PredictSample(state_); }

inline int32_t ChannelPredictor::Finish(int32_t e) { return FinishSample(state_, e, prediction_); }

#endif

// The stereo step: channel 0 carries Right - Left, channel 1 the mid value Right - (Right - Left) / 2, both
// on the signed scale; the division truncates towards zero.
inline void StereoFromChannels(int32_t a, int32_t b, uint8_t& left, uint8_t& right) {
    const uint32_t s = ToUnsigned(b) + ToUnsigned(a / 2);
    left = static_cast<uint8_t>(s - ToUnsigned(a) + 128u);
    right = static_cast<uint8_t>(s + 128u);
}

}  // namespace qvf::audio
