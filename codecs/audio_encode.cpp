// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/audio_codec.h"
#include "codecs/audio_predictor.h"

namespace qvf {

namespace {

// LSB-first bit writer: the first bit written is bit 0 of the first byte; the last byte is padded with 0s.
// Bits gather in a 64-bit word and leave it 32 at a time.
struct AudioBitWriter {
    std::vector<uint8_t>& out;
    uint64_t pending = 0;
    uint32_t count = 0;  // bits in `pending`, below 32 between calls

    void Put(uint32_t value, uint32_t k) {  // the low k bits of value, k <= 32
        pending |= static_cast<uint64_t>(value & LowBitMask[k]) << count;
        count += k;
        if (count >= 32) {
            Flush(4);
            count -= 32;
        }
    }

    void PutOnes(uint32_t q) {
        for (; q >= 32; q -= 32) Put(0xFFFFFFFFu, 32);
        Put(LowBitMask[q], q);
    }

    void Finish() {
        Flush((count + 7) / 8);
        count = 0;
    }

private:
    void Flush(uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) {
            out.push_back(static_cast<uint8_t>(pending));
            pending >>= 8;
        }
    }
};

// Writes u with the channel's present code parameters and adapts them exactly as the reader will: a u
// below 2^K1 is a 0 bit and K1 bits of u; any other is w = u - 2^K1 as (w >> K2) + 1 one bits, a 0 bit and
// the low K2 bits of w.
void WriteCodeValue(AudioBitWriter& writer, TAudioChannelState& s, uint32_t u) {
    const bool escaped = u >= PowerOfTwo[s.K1];
    const uint32_t w = u - PowerOfTwo[s.K1];
    if (!escaped) {
        writer.Put(0, 1);
        writer.Put(u, s.K1);
    } else {
        writer.PutOnes((w >> s.K2) + 1);
        writer.Put(0, 1);
        writer.Put(w, s.K2);
    }
    audio::AdaptCodeParameters(s, escaped ? ~0u : 0u, w, u);
}

// The residual for a channel whose output only matters modulo 256: of all outputs congruent to `target` it
// takes the one nearest to what the predictor and the de-emphasis give by themselves, which is the one with
// the smallest residual and so the shortest code.
int32_t NearestResidual(uint32_t target, int32_t prediction, int32_t deemphasis) {
    const uint32_t expected = audio::ToUnsigned(prediction) + audio::ToUnsigned(deemphasis);
    const int32_t r = static_cast<int32_t>((target - expected) & 0xFFu);
    return r > 128 ? r - 256 : r;  // -127..128: codes 0..256
}

}  // namespace

size_t EncodeAudioBlock(const uint8_t* left, const uint8_t* right, int32_t n, std::vector<uint8_t>& out) {
    if (n <= 0) return 0;
    const size_t start = out.size();
    out.reserve(start + static_cast<size_t>(n) * 3);
    AudioBitWriter writer{out};
    // Code parameters in the state records, predictors in their working form.
    TAudioChannelState code0;
    TAudioChannelState code1;
    audio::ChannelPredictor predictor0(code0);
    audio::ChannelPredictor predictor1(code1);
    for (int32_t i = 0; i < n; ++i) {
        // Both predictions first: they do not depend on this sample's values.
        const int32_t prediction0 = predictor0.Predict();
        const int32_t prediction1 = predictor1.Predict();
        // Channel 0 carries Right - Left; channel 1 what makes b + a / 2 the right channel on the signed
        // scale, with the a the decoder will really have. Each value is coded and then run through the
        // channel exactly as the decoder will.
        const uint32_t side = static_cast<uint32_t>(right[i]) - left[i];
        const int32_t e0 = NearestResidual(side, prediction0, predictor0.DeemphasisTerm());
        WriteCodeValue(writer, code0, audio::CodeFromResidual(e0));
        const int32_t a = predictor0.Finish(e0);
        const uint32_t mid = static_cast<uint32_t>(right[i]) - 128u - audio::ToUnsigned(a / 2);
        const int32_t e1 = NearestResidual(mid, prediction1, predictor1.DeemphasisTerm());
        WriteCodeValue(writer, code1, audio::CodeFromResidual(e1));
        predictor1.Finish(e1);
    }
    writer.Finish();
    return out.size() - start;
}

}  // namespace qvf
