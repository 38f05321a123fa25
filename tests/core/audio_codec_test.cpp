// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/audio_codec.h"
#include "codecs/audio_predictor.h"
#include "tests/support/movie_factory.h"

namespace qvf {
namespace {

using Bytes = std::vector<uint8_t>;

// Decoded channels with guard bytes on both sides, so that a write outside the n samples shows.
struct Decoded {
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kGuardValue = 0x5A;

    explicit Decoded(int32_t n)
        : n(n),
          left(std::max(n, 0) + 2 * kGuard, kGuardValue),
          right(std::max(n, 0) + 2 * kGuard, kGuardValue) {}

    uint8_t* Left() { return left.data() + kGuard; }
    uint8_t* Right() { return right.data() + kGuard; }
    Bytes LeftSamples() const { return Bytes(left.begin() + kGuard, left.end() - kGuard); }
    Bytes RightSamples() const { return Bytes(right.begin() + kGuard, right.end() - kGuard); }

    bool GuardsIntact() const {
        auto intact = [](const Bytes& v) {
            return std::all_of(v.begin(), v.begin() + kGuard, [](uint8_t b) { return b == kGuardValue; }) &&
                   std::all_of(v.end() - kGuard, v.end(), [](uint8_t b) { return b == kGuardValue; });
        };
        return intact(left) && intact(right);
    }

    int32_t n;
    Bytes left, right;
    DecodeResult result;
};

Decoded Decode(const Bytes& block, int32_t n) {
    Decoded d(n);
    d.result = DecodeAudioBlock(block.data(), block.size(), d.Left(), d.Right(), n);
    EXPECT_TRUE(d.GuardsIntact());
    return d;
}

// ---------------------------------------------------------------------------------------------------------
// Known blocks

struct KnownBlock {
    std::string name;
    Bytes block;
    Bytes left, right;
};

class KnownBlockTest : public ::testing::TestWithParam<KnownBlock> {};

TEST_P(KnownBlockTest, DecodesToTheKnownSamples) {
    const KnownBlock& c = GetParam();
    const Decoded d = Decode(c.block, static_cast<int32_t>(c.left.size()));
    EXPECT_EQ(d.LeftSamples(), c.left);
    EXPECT_EQ(d.RightSamples(), c.right);
    EXPECT_EQ(d.result.status, DecodeStatus::Ok);
    EXPECT_EQ(d.result.written, c.left.size());
}

INSTANTIATE_TEST_SUITE_P(
    AudioCodec, KnownBlockTest,
    ::testing::Values(
        // Channel 0: a 0 bit and ten bits holding 1 (e = 1); channel 1: u = 0.
        KnownBlock{"ShortCode", {0x02, 0x00, 0x00, 0x00}, {127}, {128}},
        // Channel 0: q = 1 and ten bits holding 5, then PowerOfTwo[10] on top: e = 515, s = 257.
        KnownBlock{"EscapeCode", {0x15, 0x00, 0x00, 0x00}, {126}, {129}},
        // a = -3 (u = 6): a / 2 must truncate to -1, so s = -1; flooring would give 126 and 129.
        KnownBlock{"NegativeOddSideTruncates", {0x0C, 0x00, 0x00}, {130}, {127}},
        KnownBlock{"PositiveOddSide", {0x0A, 0x00, 0x00}, {126}, {129}},
        KnownBlock{"EightSamples",
                   {0x62, 0x90, 0x01, 0x07, 0x22, 0xA0, 0xE0, 0x01, 0x0A, 0x12, 0xB0,
                    0x20, 0x00, 0x0A, 0x04, 0x70, 0x00, 0x01, 0x03, 0x1C, 0x00},
                   {128, 141, 152, 161, 166, 167, 164, 156},
                   {153, 157, 157, 155, 149, 141, 132, 123}}),
    [](const auto& info) { return info.param.name; });

TEST(AudioCodec, NonPositiveCountWritesNothing) {
    const Bytes block = {0x15, 0x00, 0x00, 0x00};
    for (const int32_t n : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(n);
        uint8_t left[4] = {1, 2, 3, 4};
        uint8_t right[4] = {5, 6, 7, 8};
        const DecodeResult r = DecodeAudioBlock(block.data(), block.size(), left, right, n);
        EXPECT_EQ(Bytes(left, left + 4), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(Bytes(right, right + 4), (Bytes{5, 6, 7, 8}));
        EXPECT_EQ(r.status, DecodeStatus::Ok);
        EXPECT_EQ(r.written, 0u);
        EXPECT_EQ(r.consumed, 0u);
        Bytes out = {9};
        EXPECT_EQ(EncodeAudioBlock(left, right, n, out), 0u);
        EXPECT_EQ(out, Bytes{9});
    }
}

// Zero bits code q = 0 and all-zero fields: every residual is 0 and the predictor never leaves rest, whether
// the zeros are in the block or past its end.
TEST(AudioCodec, ZeroBitsDecodeToSilence) {
    for (const int32_t n : {1, 2, 5, 4096}) {
        SCOPED_TRACE(n);
        const Decoded empty = Decode({}, n);
        EXPECT_EQ(empty.LeftSamples(), Bytes(n, 128));
        EXPECT_EQ(empty.RightSamples(), Bytes(n, 128));
        EXPECT_EQ(empty.result.status, DecodeStatus::InputEndedEarly);
        EXPECT_EQ(empty.result.consumed, 0u);

        const Decoded zeros = Decode(Bytes(4 * n + 8, 0), n);
        EXPECT_EQ(zeros.LeftSamples(), Bytes(n, 128));
        EXPECT_EQ(zeros.RightSamples(), Bytes(n, 128));
        EXPECT_EQ(zeros.result.status, DecodeStatus::Ok);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Inner state

struct ChannelStates {
    TAudioChannelState c0, c1;
    DecodeResult result;
};

ChannelStates DecodeStates(const Bytes& block, int32_t n) {
    ChannelStates s;
    Decoded d(n);
    s.result = DecodeAudioBlockStates(block.data(), block.size(), d.Left(), d.Right(), n, s.c0, s.c1);
    return s;
}

TEST(AudioCodecState, EscapeCodeAdaptsBothParameters) {
    const ChannelStates s = DecodeStates({0x15, 0x00, 0x00, 0x00}, 1);
    EXPECT_EQ(s.c0.K1, 10u);
    EXPECT_EQ(s.c0.K2, 9u);
    EXPECT_EQ(s.c0.Sum1, 16389u);
    EXPECT_EQ(s.c0.Sum2, 15365u);
    EXPECT_EQ(s.c0.LastResidual, 515);
    EXPECT_EQ(s.c0.LastOutput, 515);
    // Channel 1 read u = 0: only its short-code sum moves, and KThreshold[10] > 15360 lowers K1.
    EXPECT_EQ(s.c1.K1, 9u);
    EXPECT_EQ(s.c1.K2, 10u);
    EXPECT_EQ(s.c1.Sum1, 15360u);
    EXPECT_EQ(s.c1.Sum2, 16384u);
    EXPECT_EQ(s.result.consumed, 3u);  // 12 + 11 bits
}

// Sample 0 of channel 0 has residual 1 with all inputs zero, sample 1 residual 0, sample 2 residual 0.
TEST(AudioCodecState, ZeroInputsCountAsPositiveAndZeroResidualsFreezeTheCoefficients) {
    const Bytes block = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

    const ChannelStates first = DecodeStates(block, 1);
    const int32_t adaptAfterFirst[9] = {0, 0, 0, 0, 1, 2, 2, 4, 4};
    EXPECT_TRUE(std::equal(std::begin(adaptAfterFirst), std::end(adaptAfterFirst), first.c0.Adapt));
    EXPECT_EQ(first.c0.Hist[7], 1);
    EXPECT_EQ(first.c0.Hist[6], 1);
    EXPECT_EQ(first.c0.Hist[5], 1);
    EXPECT_EQ(first.c0.Hist[4], 1);
    EXPECT_EQ(first.c0.Hist[3], 0);

    // The positive residual of sample 0 moves the coefficients by the recorded steps...
    const ChannelStates second = DecodeStates(block, 2);
    const int32_t coefAfterSecond[8] = {0, 0, 0, 0, 1, 2, 2, 4};
    EXPECT_TRUE(std::equal(std::begin(coefAfterSecond), std::end(coefAfterSecond), second.c0.Coef));
    EXPECT_EQ(second.c0.LastResidual, 0);

    // ...and the zero residual of sample 1 leaves them where they are.
    const ChannelStates third = DecodeStates(block, 3);
    EXPECT_TRUE(std::equal(std::begin(coefAfterSecond), std::end(coefAfterSecond), third.c0.Coef));
    for (const int32_t c : first.c1.Coef) EXPECT_EQ(c, 0);
}

TEST(AudioCodecState, CodeParameterStepsOncePerValue) {
    struct Case {
        uint32_t sum, k, u;
        uint32_t wantSum, wantK;
    };
    const Case cases[] = {
        {16384, 10, 0, 15360, 9},          // below KThreshold[10]: down one
        {16384, 10, 1024, 16384, 10},      // on the threshold: stays
        {16384, 10, 17000, 32360, 10},     // under KThreshold[11]
        {16384, 10, 100000, 115360, 11},   // far above: still one step
        {0, 0, 0, 0, 0},                   // K = 0 never goes below 0
        {20, 0, 0, 19, 0},
        {16, 0, 30, 45, 1},
        {0xFFFFFFF0u, 25, 0xFFu, 0xF00000F0u, 26},  // the sum wraps
    };
    for (const Case& c : cases) {
        uint32_t sum = c.sum, k = c.k;
        audio::UpdateCodeParameter(sum, k, c.u);
        EXPECT_EQ(sum, c.wantSum) << c.sum << " " << c.k << " " << c.u;
        EXPECT_EQ(k, c.wantK) << c.sum << " " << c.k << " " << c.u;
    }
}

TEST(AudioCodecState, ResidualZigzag) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -2}, {5, 3}, {1029, 515},
        {0xFFFFFFFEu, -0x7FFFFFFF}, {0xFFFFFFFFu, 0}, {0x80000000u, -0x40000000}, {0x80000001u, 0x40000001},
    };
    for (const auto& [u, e] : cases) {
        EXPECT_EQ(audio::ResidualFromCode(u), e) << u;
        if (u <= 1029) {
            EXPECT_EQ(audio::CodeFromResidual(e), u) << e;
        }
    }
}

int32_t RandomStateValue(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0: return static_cast<int32_t>(rng() % 17) - 8;
        case 1: return static_cast<int32_t>(rng());
        default: {
            const int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1, INT32_MIN + 1};
            return extremes[rng() % 6];
        }
    }
}

// The working predictor (vector registers where the machine has them) against the step-by-step one on the
// state record, from arbitrary states whose sums, products and shifts all wrap.
TEST(AudioCodecState, WorkingPredictorMatchesTheStepByStepOne) {
    std::mt19937 rng(99);
    for (int trial = 0; trial < 100; ++trial) {
        TAudioChannelState reference;
        reference.LastOutput = RandomStateValue(rng);
        reference.LastResidual = RandomStateValue(rng);
        for (int j = 0; j < 8; ++j) {
            reference.Coef[j] = RandomStateValue(rng);
            reference.Adapt[j] = RandomStateValue(rng);
            reference.Hist[j] = RandomStateValue(rng);
        }
        reference.Adapt[8] = reference.Adapt[7];
        reference.Hist[8] = reference.Hist[7];

        audio::ChannelPredictor working(reference);
        for (int i = 0; i < 64; ++i) {
            SCOPED_TRACE(std::to_string(trial) + "/" + std::to_string(i));
            const int32_t e = i % 5 == 0 ? 0 : RandomStateValue(rng);
            const int32_t deemphasis = audio::DeemphasisOf(reference.LastOutput);
            const int32_t prediction = audio::PredictSample(reference);
            ASSERT_EQ(working.Predict(), prediction);
            ASSERT_EQ(working.DeemphasisTerm(), deemphasis);
            ASSERT_EQ(working.Finish(e), audio::FinishSample(reference, e, prediction));
        }
        TAudioChannelState stored;
        working.Store(stored);
        EXPECT_EQ(stored.LastOutput, reference.LastOutput);
        EXPECT_EQ(stored.LastResidual, reference.LastResidual);
        EXPECT_TRUE(std::equal(std::begin(stored.Coef), std::end(stored.Coef), reference.Coef));
        EXPECT_TRUE(std::equal(std::begin(stored.Adapt), std::end(stored.Adapt), reference.Adapt));
        EXPECT_TRUE(std::equal(std::begin(stored.Hist), std::end(stored.Hist), reference.Hist));
    }
}

TEST(AudioCodecState, ParameterOutOfRangeOnEntryIsDamage) {
    const Bytes block(64, 0);
    for (const bool secondChannel : {false, true}) {
        TAudioChannelState c0, c1;
        (secondChannel ? c1 : c0).K2 = kMaxCodeParameter + 1;
        Decoded d(8);
        d.result = DecodeAudioBlockStates(block.data(), block.size(), d.Left(), d.Right(), 8, c0, c1);
        EXPECT_EQ(d.result.status, DecodeStatus::Damaged);
        EXPECT_EQ(d.result.written, 0u);
        EXPECT_EQ(d.LeftSamples(), Bytes(8, 128));
        EXPECT_EQ(d.RightSamples(), Bytes(8, 128));
        EXPECT_TRUE(d.GuardsIntact());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Round trips through the encoder

struct StereoSound {
    Bytes left, right;
};

using SoundMaker = StereoSound (*)(int32_t n);

StereoSound Silence(int32_t n) { return {Bytes(n, 128), Bytes(n, 128)}; }

StereoSound Noise(int32_t n) {
    std::mt19937 rng(7);
    StereoSound s{Bytes(n), Bytes(n)};
    for (int32_t i = 0; i < n; ++i) {
        s.left[i] = static_cast<uint8_t>(rng());
        s.right[i] = static_cast<uint8_t>(rng());
    }
    return s;
}

// 0 and 255 alternating in step on both channels.
StereoSound SquareInStep(int32_t n) {
    StereoSound s{Bytes(n), Bytes(n)};
    for (int32_t i = 0; i < n; ++i) s.left[i] = s.right[i] = (i & 1) ? 255 : 0;
    return s;
}

// 0 and 255 alternating with the channels opposite, the largest side signal there is.
StereoSound SquareOpposite(int32_t n) {
    StereoSound s{Bytes(n), Bytes(n)};
    for (int32_t i = 0; i < n; ++i) {
        s.left[i] = (i & 1) ? 255 : 0;
        s.right[i] = static_cast<uint8_t>(255 - s.left[i]);
    }
    return s;
}

// Full-scale jumps at random moments, held for random short stretches.
StereoSound RapidSwings(int32_t n) {
    std::mt19937 rng(11);
    StereoSound s{Bytes(n), Bytes(n)};
    uint8_t l = 0, r = 255;
    for (int32_t i = 0; i < n; ++i) {
        if (rng() % 3 == 0) l = (rng() & 1) ? 255 : 0;
        if (rng() % 5 == 0) r = static_cast<uint8_t>(rng() % 2 ? 0 : 255);
        s.left[i] = l;
        s.right[i] = r;
    }
    return s;
}

// Silence that lets the code parameters sink to 0, then full-scale noise.
StereoSound NoiseAfterSilence(int32_t n) {
    StereoSound s = Silence(n);
    const StereoSound noise = Noise(n);
    std::copy(noise.left.begin() + n / 2, noise.left.end(), s.left.begin() + n / 2);
    std::copy(noise.right.begin() + n / 2, noise.right.end(), s.right.begin() + n / 2);
    return s;
}

StereoSound Music(int32_t n) {
    StereoSound s;
    test::GenerateSound(static_cast<uint32_t>(n), 3, s.left, s.right);
    return s;
}

struct NamedSound {
    const char* name;
    SoundMaker make;
};

const NamedSound kSounds[] = {
    {"Silence", Silence},         {"Noise", Noise},           {"SquareInStep", SquareInStep},
    {"SquareOpposite", SquareOpposite}, {"RapidSwings", RapidSwings}, {"NoiseAfterSilence", NoiseAfterSilence},
    {"Music", Music},
};

class AudioRoundTripTest : public ::testing::TestWithParam<std::tuple<NamedSound, int32_t>> {
protected:
    void SetUp() override {
        n = std::get<1>(GetParam());
        sound = std::get<0>(GetParam()).make(n);
        block = {0xEE};  // the encoder appends
        const size_t size = EncodeAudioBlock(sound.left.data(), sound.right.data(), n, block);
        ASSERT_EQ(size + 1, block.size());
        ASSERT_EQ(block[0], 0xEE);
        block.erase(block.begin());
    }

    int32_t n = 0;
    StereoSound sound;
    Bytes block;
};

TEST_P(AudioRoundTripTest, DecodesToTheSamePcm) {
    const Decoded d = Decode(block, n);
    EXPECT_EQ(d.LeftSamples(), sound.left);
    EXPECT_EQ(d.RightSamples(), sound.right);
    EXPECT_EQ(d.result.status, DecodeStatus::Ok);
    EXPECT_EQ(d.result.consumed, block.size());
    EXPECT_EQ(d.result.written, static_cast<size_t>(n));
    EXPECT_LE(block.size(), kMaxAudioBlockBytes);
}

// Bytes after the block (the next record in a file) change nothing, however far the reader looks ahead.
TEST_P(AudioRoundTripTest, IgnoresWhatFollowsTheBlock) {
    Bytes followed = block;
    std::mt19937 rng(5);
    for (int i = 0; i < 40; ++i) followed.push_back(static_cast<uint8_t>(rng()));
    const Decoded d = Decode(followed, n);
    EXPECT_EQ(d.LeftSamples(), sound.left);
    EXPECT_EQ(d.RightSamples(), sound.right);
    EXPECT_EQ(d.result.consumed, block.size());
}

// A cut block decodes as if the missing bytes were zeros, and says that it ran short.
TEST_P(AudioRoundTripTest, TruncatedBlockReadsZeros) {
    const size_t cuts[] = {0, 1, 7, 8, 9, block.size() / 2, block.size() - 1};
    for (const size_t cut : cuts) {
        if (cut >= block.size()) continue;
        SCOPED_TRACE(cut);
        const Bytes truncated(block.begin(), block.begin() + cut);
        Bytes padded = truncated;
        padded.resize(cut + 8 * block.size() + 64, 0);
        const Decoded t = Decode(truncated, n);
        const Decoded p = Decode(padded, n);
        EXPECT_EQ(t.LeftSamples(), p.LeftSamples());
        EXPECT_EQ(t.RightSamples(), p.RightSamples());
        EXPECT_EQ(t.result.status, DecodeStatus::InputEndedEarly);
        EXPECT_EQ(t.result.consumed, cut);
        EXPECT_EQ(t.result.written, static_cast<size_t>(n));
    }
}

INSTANTIATE_TEST_SUITE_P(AudioCodec, AudioRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(kSounds), ::testing::Values(1, 2, 3, 4095, 4096)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Decoding fewer samples gives the first samples of a longer decode: the two channels read in step.
TEST(AudioCodec, ShorterDecodeIsAPrefix) {
    const StereoSound music = Music(3000);
    Bytes block;
    EncodeAudioBlock(music.left.data(), music.right.data(), 3000, block);
    for (const int32_t n : {1, 17, 1000, 2999}) {
        SCOPED_TRACE(n);
        const Decoded d = Decode(block, n);
        EXPECT_EQ(d.LeftSamples(), Bytes(music.left.begin(), music.left.begin() + n));
        EXPECT_EQ(d.RightSamples(), Bytes(music.right.begin(), music.right.begin() + n));
        EXPECT_LE(d.result.consumed, block.size());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Damaged blocks

void ExpectDamagedTail(const Decoded& d) {
    ASSERT_EQ(d.result.status, DecodeStatus::Damaged);
    ASSERT_LT(d.result.written, static_cast<size_t>(d.n));
    const Bytes left = d.LeftSamples(), right = d.RightSamples();
    EXPECT_TRUE(std::all_of(left.begin() + d.result.written, left.end(), [](uint8_t v) { return v == 128; }));
    EXPECT_TRUE(std::all_of(right.begin() + d.result.written, right.end(), [](uint8_t v) { return v == 128; }));
}

// Long runs of ones with every field full push both code parameters up by one per value until they leave
// the range a 32-bit reader can serve.
TEST(AudioCodecDamaged, RunawayCodeParameterStopsTheBlock) {
    for (const uint8_t fill : {uint8_t{0x7F}, uint8_t{0xEF}, uint8_t{0xBF}}) {
        SCOPED_TRACE(static_cast<int>(fill));
        const Bytes block(4096, fill);
        const Decoded d = Decode(block, 4096);
        ExpectDamagedTail(d);
        EXPECT_GT(d.result.written, 0u);
        EXPECT_LE(d.result.consumed, block.size());

        // What came before the damage is what a decode of just those samples gives.
        const int32_t good = static_cast<int32_t>(d.result.written);
        const Decoded prefix = Decode(block, good);
        EXPECT_EQ(prefix.result.status, DecodeStatus::Ok);
        EXPECT_EQ(prefix.LeftSamples(), Bytes(d.left.begin() + Decoded::kGuard, d.left.begin() + Decoded::kGuard + good));

        const ChannelStates s = DecodeStates(block, 4096);
        EXPECT_TRUE(s.c0.K1 > kMaxCodeParameter || s.c0.K2 > kMaxCodeParameter || s.c1.K1 > kMaxCodeParameter ||
                    s.c1.K2 > kMaxCodeParameter);
    }
}

// A block of ones is one enormous value read at once: wrapping arithmetic, no damage by itself.
TEST(AudioCodecDamaged, AllOnesIsOneHugeValue) {
    const Bytes block(2000, 0xFF);
    const Decoded d = Decode(block, 64);
    EXPECT_EQ(d.result.status, DecodeStatus::InputEndedEarly);
    EXPECT_EQ(d.result.consumed, block.size());
}

// The block read as its description puts it: one bit at a time, zeros past the end, the parameters checked
// after every sample, and the step-by-step predictor on the state records.
Decoded DecodeBitByBit(const Bytes& block, int32_t n) {
    Decoded d(n);
    uint64_t position = 0;  // in bits
    auto bit = [&]() -> uint32_t {
        const uint64_t byte = position / 8;
        const uint32_t b = byte < block.size() ? (block[byte] >> (position % 8)) & 1u : 0u;
        ++position;
        return b;
    };
    auto field = [&](uint32_t k) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < k; ++i) v |= bit() << i;
        return v;
    };
    auto sample = [&](TAudioChannelState& s) {
        uint32_t q = 0;
        while (bit() == 1) ++q;
        uint32_t u;
        if (q == 0) {
            u = field(s.K1);
        } else {
            const uint32_t w = ((q - 1) << s.K2) + field(s.K2);
            audio::UpdateCodeParameter(s.Sum2, s.K2, w);
            u = w + PowerOfTwo[s.K1];
        }
        audio::UpdateCodeParameter(s.Sum1, s.K1, u);
        const int32_t e = audio::ResidualFromCode(u);
        const int32_t prediction = audio::PredictSample(s);
        return audio::FinishSample(s, e, prediction);
    };
    TAudioChannelState c0, c1;
    int32_t i = 0;
    for (; i < n; ++i) {
        const int32_t a = sample(c0);
        const int32_t b = sample(c1);
        if (std::max({c0.K1, c0.K2, c1.K1, c1.K2}) > kMaxCodeParameter) {
            d.result.status = DecodeStatus::Damaged;
            break;
        }
        audio::StereoFromChannels(a, b, d.Left()[i], d.Right()[i]);
    }
    std::fill(d.Left() + i, d.Left() + n, 128);
    std::fill(d.Right() + i, d.Right() + n, 128);
    const uint64_t bytes = (position + 7) / 8;
    if (bytes > block.size() && d.result.status == DecodeStatus::Ok) d.result.status = DecodeStatus::InputEndedEarly;
    d.result.consumed = std::min<uint64_t>(bytes, block.size());
    d.result.written = static_cast<size_t>(i);
    return d;
}

// Damaged blocks of every kind, at lengths around the reader's 8-byte loads and sample counts up to the
// largest block: the decoder must give what the bit-by-bit reading gives, write nothing outside its
// arrays, and report the state it ended in.
TEST(AudioCodecDamaged, DecodesAsTheBitByBitReading) {
    std::mt19937 rng(2024);
    const StereoSound music = Music(4096);
    Bytes valid;
    EncodeAudioBlock(music.left.data(), music.right.data(), 4096, valid);

    using Maker = Bytes (*)(std::mt19937&, size_t, const Bytes&);
    const std::pair<const char*, Maker> kinds[] = {
        {"uniform", [](std::mt19937& r, size_t length, const Bytes&) {
             Bytes b(length);
             for (auto& v : b) v = static_cast<uint8_t>(r());
             return b;
         }},
        {"mostly ones", [](std::mt19937& r, size_t length, const Bytes&) {
             Bytes b(length);
             for (auto& v : b) v = static_cast<uint8_t>(r() | r() | r());
             return b;
         }},
        {"mostly zeros", [](std::mt19937& r, size_t length, const Bytes&) {
             Bytes b(length);
             for (auto& v : b) v = static_cast<uint8_t>(r() & r());
             return b;
         }},
        {"valid with flipped bits", [](std::mt19937& r, size_t length, const Bytes& good) {
             Bytes b(good.begin(), good.begin() + std::min(length, good.size()));
             for (int flips = 0; flips < 3 && !b.empty(); ++flips) b[r() % b.size()] ^= static_cast<uint8_t>(1u << (r() % 8));
             return b;
         }},
    };
    const size_t lengths[] = {1, 3, 7, 8, 9, 15, 16, 17, 63, 512, 4000, 16385};
    const int32_t counts[] = {1, 2, 3, 100, 4095, 4096};
    for (const auto& [kind, make] : kinds) {
        for (const size_t length : lengths) {
            for (const int32_t n : counts) {
                SCOPED_TRACE(std::string(kind) + ", " + std::to_string(length) + " bytes, " + std::to_string(n) +
                             " samples");
                const Bytes block = make(rng, length, valid);
                const Decoded fast = Decode(block, n);
                const Decoded slow = DecodeBitByBit(block, n);
                ASSERT_EQ(fast.result.status, slow.result.status);
                ASSERT_EQ(fast.result.written, slow.result.written);
                ASSERT_EQ(fast.result.consumed, slow.result.consumed);
                ASSERT_EQ(fast.left, slow.left);
                ASSERT_EQ(fast.right, slow.right);
            }
        }
    }
}

}  // namespace
}  // namespace qvf
