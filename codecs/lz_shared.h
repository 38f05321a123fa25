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

// The frame of both block decoders. `Format` decodes whole groups with no bounds checks while a group can
// reach neither end (Format::kGroupIn input bytes, Format::kGroupOut output bytes), then the last groups
// item by item with every check (Format::Tail, which returns where the output stopped). The bytes not
// produced up to min(declared size, capacity) become 0 and the status says why. A block shorter than its
// header has no size to go by: nothing is written.
template <typename Format>
DecodeResult DecodeBlock(const uint8_t* block, size_t blockLen, uint8_t* dst, size_t capacity) {
    DecodeResult result;
    if (blockLen < 4) {
        result.status = DecodeStatus::InputEndedEarly;
        result.consumed = blockLen;
        return result;
    }
    const uint32_t declared = DeclaredSize(block, blockLen);
    uint8_t* const limit = dst + std::min<size_t>(declared, capacity);
    const uint8_t* in = block + 4;
    const uint8_t* const inEnd = block + blockLen;
    uint8_t* out = dst;
    while (size_t(inEnd - in) >= Format::kGroupIn && size_t(limit - out) >= Format::kGroupOut) {
        Format::Group(in, out, dst);
    }
    out = Format::Tail(in, inEnd, out, limit, dst);

    result.written = size_t(out - dst);
    result.consumed = size_t(in - block);
    if (out < limit) {
        std::memset(out, 0, size_t(limit - out));
        result.status = DecodeStatus::InputEndedEarly;
    } else if (declared > capacity) {
        result.status = DecodeStatus::SizeExceedsCapacity;
    }
    return result;
}

struct Match {
    uint32_t Length, Distance;
};

// A match near the end: one byte at a time, stopping at `limit` even inside the match.
inline uint8_t* CopyMatchUpTo(uint8_t* dst, uint8_t* out, uint8_t* limit, Match m) {
    const size_t count = std::min<size_t>(m.Length, size_t(limit - out));
    CopyMatchCareful(dst, size_t(out - dst), m.Distance, count);
    return out + count;
}

// A match inside a group: wide copies when its source lies in the data written so far.
inline uint8_t* CopyMatch(uint8_t* dst, uint8_t* out, uint32_t distance, uint32_t length) {
    const size_t pos = size_t(out - dst);
    if (distance <= pos) return CopyMatchFast(out, distance, length);
    CopyMatchCareful(dst, pos, distance, length);
    return out + length;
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
    uint32_t LastInserted;

    // A fresh window: positions 0..4077 hold the preset byte; the rest (never read before the input
    // fills it, except by strings past the end of a short input) is cleared, so every call encodes
    // alike whatever ran before.
    void Reset() {
        std::memset(T, kLzPresetByte, kLzStartPosition);
        std::memset(T + kLzStartPosition, 0, sizeof(T) - kLzStartPosition);
        for (uint32_t c = 0; c < 256; ++c) Child[kRootBase + c][1] = kNil;
        for (uint32_t p = 0; p < N; ++p) Parent[p] = kNil;
        MatchLength = 0;
        LastInserted = kNil;
    }

    // Puts byte c at window position s, keeping the copy of the first F - 1 positions.
    void Store(uint32_t s, uint8_t c) {
        T[s] = c;
        if (s < F - 1) T[s + N] = c;
    }

    // Eight bytes as a big-endian number: comparing two of them as integers compares the bytes in order.
    static uint64_t LoadOrdered(const uint8_t* p) {
        uint64_t v = Load64(p);
        if constexpr (std::endian::native == std::endian::little) {
            v = (v >> 56) | (v >> 40 & 0xFF00) | (v >> 24 & 0xFF0000) | (v >> 8 & 0xFF000000) |
                (v << 8 & 0xFF00000000) | (v << 24 & 0xFF0000000000) | (v << 40 & 0xFF000000000000) | (v << 56);
        }
        return v;
    }

    uint32_t LoadChildren(uint32_t p) const {
        uint32_t both;
        std::memcpy(&both, Child[p], 4);
        return both;
    }
    static uint32_t Left(uint32_t both) { return both & 0xFFFF; }
    static uint32_t Right(uint32_t both) { return both >> 16; }

    // `second` when `which` is set, else `first`, by masking: a branch here would be taken at random.
    template <typename U>
    static U Pick(uint32_t which, U first, U second) {
        const U mask = U(0) - U(which);
        return (second & mask) | (first & ~mask);
    }

    // Inserts the string at r and leaves the longest match met on the way down in MatchPosition and
    // MatchLength (the first one met among equally long ones). A string equal to r's over all F bytes
    // gives its place in the tree to r.
    void Insert(uint32_t r) {
        // Inside a long match the string at r usually equals the one after the previous full-length match.
        // The tree holds at most one string per F-byte content (an equal one is always replaced), and a
        // descent meets that string whenever it is there, so the descent's result is known without it.
        if (MatchLength == F && r == ((LastInserted + 1) & (N - 1))) {
            const uint32_t q = (MatchPosition + 1) & (N - 1);
            LastInserted = r;
            if (Parent[q] != kNil && T[q + F - 1] == T[r + F - 1]) {
                MatchPosition = q;
                Replace(q, r);
                return;
            }
        }
        LastInserted = r;
        const uint8_t* key = T + r;
        const uint32_t root = kRootBase + key[0];
        Child[r][0] = Child[r][1] = kNil;
        uint32_t p = Child[root][1];
        if (p == kNil) {
            Child[root][1] = uint16_t(r);
            Parent[r] = uint16_t(root);
            MatchLength = 0;
            return;
        }
        // Bytes 1..16 of a string as two big-endian numbers: comparing those compares the bytes in order.
        const uint64_t keyLow = LoadOrdered(key + 1), keyHigh = LoadOrdered(key + 9);
        uint64_t nodeLow = LoadOrdered(T + p + 1), nodeHigh = LoadOrdered(T + p + 9);
        uint32_t children = LoadChildren(p);
        uint32_t best = 0, bestPosition = 0;
        for (;;) {
            // What the next level needs is loaded for both children while this level's comparison runs,
            // so a level costs one load latency, and the choices below compile to conditional moves.
            const uint32_t c0 = Left(children), c1 = Right(children);
            const uint64_t low0 = LoadOrdered(T + c0 + 1), low1 = LoadOrdered(T + c1 + 1);
            const uint64_t high0 = LoadOrdered(T + c0 + 9), high1 = LoadOrdered(T + c1 + 9);
            const uint32_t children0 = LoadChildren(c0), children1 = LoadChildren(c1);

            const bool inLow = keyLow != nodeLow;
            const uint64_t a = inLow ? keyLow : keyHigh;
            const uint64_t b = inLow ? nodeLow : nodeHigh;
            uint32_t i, dir;
            if (a != b) [[likely]] {
                dir = a > b;
                i = (inLow ? 1 : 9) + uint32_t(std::countl_zero(a ^ b)) / 8;
            } else {
                dir = key[F - 1] > T[p + F - 1];
                i = key[F - 1] == T[p + F - 1] ? F : F - 1;
            }
            const bool longer = i > best;
            bestPosition = longer ? p : bestPosition;
            best = longer ? i : best;
            if (i >= F) break;

            const uint32_t next = Pick(dir, c0, c1);
            if (next == kNil) {
                Child[p][dir] = uint16_t(r);
                Parent[r] = uint16_t(p);
                MatchPosition = bestPosition;
                MatchLength = best;
                return;
            }
            p = next;
            nodeLow = Pick(dir, low0, low1);
            nodeHigh = Pick(dir, high0, high1);
            children = Pick(dir, children0, children1);
        }
        MatchPosition = bestPosition;
        MatchLength = best;
        Replace(p, r);
    }

    // r takes p's place in the tree; p leaves it.
    void Replace(uint32_t p, uint32_t r) {
        Parent[r] = Parent[p];
        Child[r][0] = Child[p][0];
        Child[r][1] = Child[p][1];
        Parent[Child[p][0]] = uint16_t(r);
        Parent[Child[p][1]] = uint16_t(r);
        const uint32_t up = Parent[p];
        Child[up][Child[up][1] == p] = uint16_t(r);
        Parent[p] = kNil;
    }

    // Standard removal; the oldest string leaves the tree before its position takes a new byte.
    void Delete(uint32_t p) {
        const uint32_t up = Parent[p];
        if (up == kNil) return;
        const uint32_t both = LoadChildren(p);
        const uint32_t left = Left(both), right = Right(both);
        uint32_t q;
        if (left == kNil || right == kNil) {
            q = left ^ right ^ kNil;  // the child that is there, or none
        } else {
            // Both children: the rightmost node of the left subtree takes p's place.
            q = left;
            uint32_t next = Child[q][1];
            if (next != kNil) {
                do {
                    q = next;
                    next = Child[q][1];
                } while (next != kNil);
                const uint32_t qUp = Parent[q], qLeft = Child[q][0];
                Child[qUp][1] = uint16_t(qLeft);
                Parent[qLeft] = uint16_t(qUp);
                Child[q][0] = uint16_t(left);
                Parent[left] = uint16_t(q);
            }
            Child[q][1] = uint16_t(right);
            Parent[right] = uint16_t(q);
        }
        Parent[q] = uint16_t(up);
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
