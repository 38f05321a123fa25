#pragma once
// Pieces the LZ77 and word-LZ codecs share, not part of the codec interface: the match copies of the
// decoders and the binary-tree match finder of the encoders.
//
// Decoders write straight into the contiguous destination, so the 4096-byte window is the destination
// itself: a source at distance d from output position pos is dst[pos - d] when pos >= d. The window
// positions before the start of the data read 0xFF; that includes the 18 ring positions 4078..4095 that a
// distance of 4079..4096 could reach before they are first written, which no encoder refers to.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/decode_status.h"
#include "codecs/lz77.h"
#include "container/file_reader.h"

namespace qvf::lz {

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }
inline void Copy16(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 16); }

// The longest output any decoder fast step may write past the end of a match: a match is copied in
// chunks of 8 or 16 bytes, so up to 32 bytes are stored for a match of at most 18.
constexpr size_t kMatchOvercopy = 32;

// Copies a match whose source lies wholly inside the data written so far (d <= out - dst), with room
// for kMatchOvercopy bytes at `out`. Bytes stored past the match are rewritten by what follows.
inline uint8_t* CopyMatchFast(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* src = out - distance;
    if (distance >= 16) {
        Copy16(out, src);
        Copy16(out + 16, src + 16);
    } else if (distance >= 8) {
        Copy8(out, src);
        Copy8(out + 8, src + 8);
        Copy8(out + 16, src + 16);
    } else if (distance == 1) {
        const uint64_t v = uint64_t(src[0]) * 0x0101010101010101ull;
        std::memcpy(out, &v, 8);
        std::memcpy(out + 8, &v, 8);
        std::memcpy(out + 16, &v, 8);
    } else {
        // A short repeating pattern: each byte depends on one written `distance` bytes earlier.
        for (uint32_t i = 0; i < length; ++i) out[i] = src[i];
    }
    return out + length;
}

// Copies `count` bytes of a match at output position `pos` one by one, reading 0xFF for the window
// positions before the start of the data. Never touches dst outside [0, pos + count).
inline void CopyMatchCareful(uint8_t* dst, size_t pos, uint32_t distance, size_t count) {
    for (size_t i = 0; i < count; ++i, ++pos) {
        dst[pos] = pos >= distance ? dst[pos - distance] : kLzPresetByte;
    }
}

// The declared uncompressed size of a block (bits 8..31 of its first word), 0 for a block shorter than that.
inline uint32_t DeclaredSize(const uint8_t* block, size_t blockLen) {
    return blockLen < 4 ? 0 : LoadU32(block) >> 8;
}

// How a decoder ends: the bytes not produced up to min(declared, capacity) become 0 and the status says
// why. `out` is where the block stopped producing; `limit` is min(declared, capacity).
inline DecodeResult FinishDecode(const uint8_t* dst, uint8_t* out, uint8_t* limit, uint32_t declared,
                                 size_t capacity, size_t consumed) {
    DecodeResult result;
    result.written = size_t(out - dst);
    result.consumed = consumed;
    if (out < limit) {
        std::memset(out, 0, size_t(limit - out));
        result.status = DecodeStatus::InputEndedEarly;
    } else if (declared > capacity) {
        result.status = DecodeStatus::SizeExceedsCapacity;
    }
    return result;
}

// The binary-tree match finder: one search tree per first byte over the strings that start at the last
// 4096 window positions, one insertion and one deletion per input byte. The tree shape decides which of
// several equally long matches is found, so every insertion and deletion follows the classic rules to
// the letter; only the comparisons are done eight bytes at a time.
struct MatchTree {
    static constexpr uint32_t N = kLzWindowSize;
    static constexpr uint32_t F = kLzMaxMatch;
    static constexpr uint16_t kNil = uint16_t(N);
    static constexpr uint32_t kRootBase = N + 1;  // the root for byte c is the right child of node 4097 + c
    static constexpr uint32_t kNodes = N + 1 + 256;

    // The window plus a copy of its first F - 1 bytes (comparisons never wrap), plus room for the
    // eight-byte loads of the last comparison.
    alignas(64) uint8_t T[N + F - 1 + 16];
    uint16_t Child[kNodes][2];  // [0] left, [1] right
    uint16_t Parent[kNodes];
    uint32_t MatchPosition;
    uint32_t MatchLength;

    // A fresh window: positions 0..4077 hold the preset byte; the rest (never read before the input
    // fills it, except by strings past the end of a short input) is cleared, so every call encodes
    // alike whatever ran before.
    void Reset() {
        std::memset(T, kLzPresetByte, kLzStartPosition);
        std::memset(T + kLzStartPosition, 0, sizeof(T) - kLzStartPosition);
        for (uint32_t c = 0; c < 256; ++c) Child[kRootBase + c][1] = kNil;
        for (uint32_t p = 0; p < N; ++p) Parent[p] = kNil;
    }

    // Puts byte c at window position s, keeping the copy of the first F - 1 positions.
    void Store(uint32_t s, uint8_t c) {
        T[s] = c;
        if (s < F - 1) T[s + N] = c;
    }

    // The length of the common prefix of the strings at r and p (their first bytes are equal), 1..F.
    uint32_t CommonPrefix(const uint8_t* key, const uint8_t* node) const {
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t x = Load64(key + 1) ^ Load64(node + 1);
            if (x) return 1 + uint32_t(std::countr_zero(x)) / 8;
            x = Load64(key + 9) ^ Load64(node + 9);
            if (x) return 9 + uint32_t(std::countr_zero(x)) / 8;
            return key[17] != node[17] ? 17 : 18;
        } else {
            uint32_t i = 1;
            while (i < F && key[i] == node[i]) ++i;
            return i;
        }
    }

    // Inserts the string at r and leaves the longest match met on the way down in MatchPosition and
    // MatchLength (the first one met among equally long ones). A string equal to r's over all F bytes
    // gives its place in the tree to r.
    void Insert(uint32_t r) {
        const uint8_t* key = T + r;
        uint32_t p = kRootBase + key[0];
        uint32_t dir = 1;
        uint32_t best = 0;
        Child[r][0] = Child[r][1] = kNil;
        for (;;) {
            const uint32_t next = Child[p][dir];
            if (next == kNil) {
                Child[p][dir] = uint16_t(r);
                Parent[r] = uint16_t(p);
                MatchLength = best;
                return;
            }
            p = next;
            const uint32_t i = CommonPrefix(key, T + p);
            if (i > best) {
                MatchPosition = p;
                best = i;
                if (i >= F) break;
            }
            dir = key[i] > T[p + i];
        }
        MatchLength = best;
        Parent[r] = Parent[p];
        Child[r][0] = Child[p][0];
        Child[r][1] = Child[p][1];
        Parent[Child[p][0]] = uint16_t(r);
        Parent[Child[p][1]] = uint16_t(r);
        const uint32_t up = Parent[p];
        Child[up][Child[up][1] == p] = uint16_t(r);
        Parent[p] = kNil;
    }

    void Delete(uint32_t p) {
        if (Parent[p] == kNil) return;
        uint32_t q;
        if (Child[p][1] == kNil) {
            q = Child[p][0];
        } else if (Child[p][0] == kNil) {
            q = Child[p][1];
        } else {
            q = Child[p][0];
            if (Child[q][1] != kNil) {
                do q = Child[q][1];
                while (Child[q][1] != kNil);
                Child[Parent[q]][1] = Child[q][0];
                Parent[Child[q][0]] = Parent[q];
                Child[q][0] = Child[p][0];
                Parent[Child[p][0]] = uint16_t(q);
            }
            Child[q][1] = Child[p][1];
            Parent[Child[p][1]] = uint16_t(q);
        }
        Parent[q] = Parent[p];
        const uint32_t up = Parent[p];
        Child[up][Child[up][1] == p] = uint16_t(q);
        Parent[p] = kNil;
    }
};

// Drives the match finder over the input the way both encoders consume it. `Begin` resets the window,
// reads the first F bytes and inserts the 18 preset strings and the first string; `Advance(k)` moves the
// window k bytes on (one deletion, one input byte and one insertion per byte while input remains, then
// deletions only). The match found by the last insertion, cut to the bytes left, is `Match()`.
class MatchScanner {
public:
    MatchScanner(MatchTree& tree, const uint8_t* input, uint32_t length)
        : t_(tree), in_(input), end_(input + length) {}

    // Returns false for empty input.
    bool Begin() {
        t_.Reset();
        while (left_ < MatchTree::F && in_ < end_) t_.T[r_ + left_++] = *in_++;
        if (left_ == 0) return false;
        for (uint32_t i = 1; i <= MatchTree::F; ++i) t_.Insert(r_ - i);
        t_.Insert(r_);
        return true;
    }

    uint32_t BytesLeft() const { return left_; }
    uint32_t Position() const { return r_; }
    const uint8_t* Window() const { return t_.T; }
    uint32_t MatchLength() const { return std::min(t_.MatchLength, left_); }
    // Displacement field of the current match: distance - 1.
    uint32_t MatchDisplacement() const { return (r_ - t_.MatchPosition - 1) & (MatchTree::N - 1); }

    void Advance(uint32_t k) {
        constexpr uint32_t mask = MatchTree::N - 1;
        uint32_t i = 0;
        for (; i < k && in_ < end_; ++i) {
            t_.Delete(s_);
            t_.Store(s_, *in_++);
            s_ = (s_ + 1) & mask;
            r_ = (r_ + 1) & mask;
            t_.Insert(r_);
        }
        for (; i < k && left_ > 0; ++i) {
            t_.Delete(s_);
            s_ = (s_ + 1) & mask;
            r_ = (r_ + 1) & mask;
            if (--left_) t_.Insert(r_);
        }
    }

private:
    MatchTree& t_;
    const uint8_t* in_;
    const uint8_t* end_;
    uint32_t left_ = 0;
    uint32_t s_ = 0;
    uint32_t r_ = kLzStartPosition;
};

// The match finder state of the calling thread; every encoder call resets it at its start.
MatchTree& ThreadMatchTree();

}  // namespace qvf::lz
