// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Pieces the LZ77 and word-LZ codecs share, not part of the codec interface: the match copies of the
// decoders and the binary-tree match finder of the encoders.
//
// Decoders write straight into the contiguous destination, so the 4096-byte window is the destination
// itself: a source at distance d from output position pos is dst[pos - d] when pos >= d. The window
// positions before the start of the data read 0xFF; that includes the 18 ring positions 4078..4095 that a
// distance of 4079..4096 could reach before they are first written, which no encoder refers to.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// Trailing zero bits of a value known not to be 0.
template <typename U>
inline uint32_t TrailingZeros(U v) {
#if defined(__GNUC__)
    if constexpr (sizeof(U) == 8) {
        return uint32_t(__builtin_ctzll(v));
    } else {
        return uint32_t(__builtin_ctz(v));
    }
#else
    return uint32_t(std::countr_zero(v));
#endif
}

// kReversedByte[b] has the bits of b in reverse order.
inline constexpr auto kReversedByte = [] {
    std::array<uint8_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t r = 0;
        for (uint32_t i = 0; i < 8; ++i) r |= (b >> i & 1) << (7 - i);
        table[b] = uint8_t(r);
    }
    return table;
}();

// A group's flags, which give the first item in their highest bit (of kItems = 8 or 32), with the first
// item in bit 0 instead.
template <uint32_t kItems>
inline uint32_t ItemsFirstToLast(uint32_t flagBits) {
    static_assert(kItems == 8 || kItems == 32);
    if constexpr (kItems == 8) {
        return kReversedByte[flagBits & 0xFF];
    } else {
        return uint32_t(kReversedByte[flagBits >> 24]) | uint32_t(kReversedByte[flagBits >> 16 & 0xFF]) << 8 |
               uint32_t(kReversedByte[flagBits >> 8 & 0xFF]) << 16 | uint32_t(kReversedByte[flagBits & 0xFF]) << 24;
    }
}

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

// Decodes one group of a block inside the fast loop. `flagBits` holds Format::kItems flags, the first item's
// in the highest bit, 1 for a match; a literal item is Format::kLiteralBytes bytes. Format::CopyLiterals
// may copy past the run (the fast loop's room covers it) and Format::ReadMatch decodes a match token.
template <typename Format>
inline void DecodeGroup(uint32_t flagBits, const uint8_t*& in, uint8_t*& out, uint8_t* dst) {
    constexpr uint32_t kItems = Format::kItems;
    if (flagBits == uint32_t((uint64_t(1) << kItems) - 1)) {
        // All matches, common in long repeats: a loop of known length is predicted.
        for (uint32_t k = 0; k < kItems; ++k, in += 2) {
            const Match m = Format::ReadMatch(in);
            out = CopyMatch(dst, out, m.Distance, m.Length);
        }
        return;
    }
    // The flags in reverse order, first item lowest, with a stop bit above them: the trailing zeros count
    // the literals before the next match, and the flags are used up when only the stop bit is left.
    // Trailing zeros, unlike leading ones, are one fast instruction on every x86-64 (tzcnt, which older
    // processors run as bsf), and the count sits on the path from one item to the next.
    using Flags = std::conditional_t<(kItems < 32), uint32_t, uint64_t>;
    Flags flags = Flags(ItemsFirstToLast<kItems>(flagBits)) | Flags(1) << kItems;
    for (;;) {
        const uint32_t literals = TrailingZeros(flags);
        const uint32_t bytes = literals * Format::kLiteralBytes;
        Format::CopyLiterals(out, in, bytes);
        out += bytes;
        in += bytes;
        flags >>= literals;
        if (flags == 1) return;
        flags >>= 1;
        const Match m = Format::ReadMatch(in);
        in += 2;
        out = CopyMatch(dst, out, m.Distance, m.Length);
    }
}

// The binary-tree match finder: one search tree per first byte over the strings that start at the last
// 4096 window positions, one insertion and one deletion per input byte. The tree shape decides which of
// several equally long matches is found, so every insertion and deletion follows the classic rules to
// the letter; what is faster is how: comparisons eight bytes at a time without branches, a shortcut
// inside long matches, and two consecutive insertions descending side by side.
struct MatchTree {
    static constexpr uint32_t N = kLzWindowSize;
    static constexpr uint32_t F = kLzMaxMatch;
    static constexpr uint16_t kNil = uint16_t(N);
    static constexpr uint32_t kRootBase = N + 1;  // the root for byte c is the right child of node 4097 + c
    static constexpr uint32_t kNodes = N + 1 + 256;

    // The window plus a copy of its first F - 1 bytes (comparisons never wrap), plus room for the
    // eight-byte loads of the last comparison.
    alignas(64) uint8_t T[N + F - 1 + 16];
    // Each node's children ([0] left, [1] right) and bytes 1..4 of its string as a big-endian number, which
    // decide most comparisons with one load.
    struct alignas(8) Node {
        uint32_t Key;
        uint16_t Child[2];
    };
    Node Nodes[kNodes];
    uint16_t Parent[kNodes];
    // The result of the latest insertion, which the shortcut inside long matches builds on.
    uint32_t MatchPosition;
    uint32_t MatchLength;
    uint32_t LastInserted;

    // A fresh window: positions 0..4077 hold the preset byte; the rest (never read before the input
    // fills it, except by strings past the end of a short input) is cleared, so every call encodes
    // alike whatever ran before.
    void Reset() {
        std::memset(T, kLzPresetByte, kLzStartPosition);
        std::memset(T + kLzStartPosition, 0, sizeof(T) - kLzStartPosition);
        for (uint32_t c = 0; c < 256; ++c) Nodes[kRootBase + c].Child[1] = kNil;
        for (uint32_t p = 0; p < N; ++p) Parent[p] = kNil;
        MatchLength = 0;
        LastInserted = kNil;
    }

    // Puts byte c at window position s, keeping the copy of the first F - 1 positions.
    void Store(uint32_t s, uint8_t c) {
        T[s] = c;
        if (s < F - 1) T[s + N] = c;
    }

    bool InTree(uint32_t p) const { return Parent[p] != kNil; }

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
        std::memcpy(&both, Nodes[p].Child, 4);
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

    static uint32_t LoadKey(const uint8_t* string) { return uint32_t(LoadOrdered(string + 1) >> 32); }

    // One insertion on its way down: the node to compare next and the longest match so far (the first
    // one met among equally long ones).
    struct Descent {
        uint32_t R, P, Key, Best, BestPosition;
    };

    // Starts the insertion of the string at r. Returns false when its tree was empty and r is its root.
    bool Start(uint32_t r, Descent& d) {
        const uint8_t* key = T + r;
        const uint32_t root = kRootBase + key[0];
        Nodes[r].Child[0] = Nodes[r].Child[1] = kNil;
        Nodes[r].Key = d.Key = LoadKey(key);
        d.R = r;
        d.Best = d.BestPosition = 0;
        d.P = Nodes[root].Child[1];
        if (d.P == kNil) {
            Nodes[root].Child[1] = uint16_t(r);
            Parent[r] = uint16_t(root);
            return false;
        }
        return true;
    }

    // The right child of `node` (key and children as one load) when a > b, else the left one. The walk
    // down waits for this choice at every level, so it is a conditional move straight after the
    // comparison where the compiler would make it a branch taken at random or a longer chain of shifts.
    static uint32_t ChildFor(uint64_t node, uint64_t a, uint64_t b) {
#if defined(__GNUC__) && defined(__x86_64__)
        uint32_t next = uint32_t(node >> 32) & 0xFFFF;
        const uint32_t right = uint32_t(node >> 48);
        asm("cmpq %[b], %[a]\n\tcmova %[right], %[next]"
            : [next] "+r"(next)
            : [a] "r"(a), [b] "r"(b), [right] "r"(right)
            : "cc");
        return next;
#else
        return uint32_t(node >> (32 + 16 * uint32_t(a > b))) & 0xFFFF;
#endif
    }

    // Takes the current node as the match when its common prefix i is strictly longer than the best so
    // far: two conditional moves on one comparison, as cheap as it gets beside the walk down.
    static void KeepLonger(Descent& d, uint32_t i) {
#if defined(__GNUC__) && defined(__x86_64__)
        asm("cmpl %[best], %[i]\n\tcmova %[i], %[best]\n\tcmova %[p], %[pos]"
            : [best] "+r"(d.Best), [pos] "+r"(d.BestPosition)
            : [i] "r"(i), [p] "r"(d.P)
            : "cc");
#else
        const uint32_t longer = i > d.Best;
        d.BestPosition = Pick(longer, d.BestPosition, d.P);
        d.Best = Pick(longer, d.Best, i);
#endif
    }

    // Compares with the current node and moves one level down. Returns false once the insertion is done:
    // r hangs below the last node, or has taken the place of an equal node.
    bool Step(Descent& d) {
        // One load brings the node's key and both children; the next child is then picked by a shift (a
        // branch on the direction would go either way at random).
        uint64_t node;
        if constexpr (std::endian::native == std::endian::little) {
            node = Load64(reinterpret_cast<const uint8_t*>(&Nodes[d.P]));
        } else {
            node = Nodes[d.P].Key | uint64_t(LoadChildren(d.P)) << 32;
        }
        const uint32_t nodeKey = uint32_t(node);
        uint32_t i, next;
        uint64_t a = d.Key, b = nodeKey;
        if (nodeKey != d.Key) [[likely]] {
            i = 1 + uint32_t(std::countl_zero(d.Key ^ nodeKey)) / 8;
            next = ChildFor(node, a, b);
        } else {
            // Bytes 5..12, then 13..17 (the top five bytes of the next eight).
            a = LoadOrdered(T + d.R + 5);
            b = LoadOrdered(T + d.P + 5);
            uint32_t base = 5;
            if (a == b) {
                a = LoadOrdered(T + d.R + 13) >> 24;
                b = LoadOrdered(T + d.P + 13) >> 24;
                base = 13 - 3;  // the shift left three leading zero bytes
                if (a == b) {
                    d.BestPosition = d.P;
                    d.Best = F;
                    Replace(d.P, d.R);
                    return false;
                }
            }
            i = base + uint32_t(std::countl_zero(a ^ b)) / 8;
            next = ChildFor(node, a, b);
        }
        KeepLonger(d, i);
        if (next == kNil) {
            Nodes[d.P].Child[a > b] = uint16_t(d.R);
            Parent[d.R] = uint16_t(d.P);
            return false;
        }
        d.P = next;
        return true;
    }

    void Finish(const Descent& d) {
        LastInserted = d.R;
        MatchPosition = d.BestPosition;
        MatchLength = d.Best;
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
            if (InTree(q) && T[q + F - 1] == T[r + F - 1]) {
                Nodes[r].Key = Nodes[q].Key;
                LastInserted = r;
                MatchPosition = q;
                Replace(q, r);
                return;
            }
        }
        Descent d;
        if (Start(r, d)) {
            while (Step(d)) {
            }
        }
        Finish(d);
    }

    // Inserts the strings at r and r + 1 with the two descents running side by side, and gives the same
    // tree and results as inserting them one after the other. Leaves the second's result.
    //
    // In different trees the descents touch no common node. In the same tree they start at its root and
    // move in step, the first one a step ahead: until their paths part they visit the same node at the
    // same time, so the second sees r where the first has just hung it, as it would after a whole
    // insertion, and the first never meets r + 1. The one change the second could miss is r taking the
    // place of an equal node that the second is about to visit.
    void InsertPair(uint32_t r, uint32_t r1, uint32_t& firstResultPosition, uint32_t& firstResultLength) {
        Descent a, b;
        bool goA = Start(r, a);
        bool goB = Start(r1, b);
        while (goA && goB) {
            const uint32_t visited = a.P;
            goA = Step(a);
            if (!goA && a.Best == F && b.P == visited) b.P = r;  // r replaced that node
            goB = Step(b);
        }
        while (goA) goA = Step(a);
        while (goB) goB = Step(b);
        firstResultPosition = a.BestPosition;
        firstResultLength = a.Best;
        Finish(b);
    }

    // r takes p's place in the tree; p leaves it.
    void Replace(uint32_t p, uint32_t r) {
        Parent[r] = Parent[p];
        Nodes[r].Child[0] = Nodes[p].Child[0];
        Nodes[r].Child[1] = Nodes[p].Child[1];
        Parent[Nodes[p].Child[0]] = uint16_t(r);
        Parent[Nodes[p].Child[1]] = uint16_t(r);
        const uint32_t up = Parent[p];
        Nodes[up].Child[Nodes[up].Child[1] == p] = uint16_t(r);
        Parent[p] = kNil;
    }

    // Standard removal; the oldest string leaves the tree before its position takes a new byte. Which of
    // the cases applies goes either way at random, so the writes of the cases that do not apply are sent
    // to the unused node 4096 (never read as a tree node) instead of being branched around; only the walk
    // to the rightmost node of the left subtree is a loop.
    void Delete(uint32_t p) {
        const uint32_t up = Parent[p];
        if (up == kNil) return;
        const uint32_t left = Nodes[p].Child[0], right = Nodes[p].Child[1];
        const uint32_t both = (left != kNil) & (right != kNil);
        // With both children, the rightmost node of the left subtree takes p's place.
        uint32_t q = left;
        uint32_t next = Pick(both, uint32_t(kNil), uint32_t(Nodes[left].Child[1]));
        while (next != kNil) {
            q = next;
            next = Nodes[q].Child[1];
        }
        const uint32_t moved = q != left;  // q came from below left: unlink it there first
        const uint32_t qUp = Parent[q], qLeft = Nodes[q].Child[0];
        Nodes[Pick(moved, uint32_t(kNil), qUp)].Child[1] = uint16_t(qLeft);
        Parent[Pick(moved, uint32_t(kNil), qLeft)] = uint16_t(qUp);
        Nodes[Pick(moved, uint32_t(kNil), q)].Child[0] = uint16_t(left);
        Parent[Pick(moved, uint32_t(kNil), left)] = uint16_t(q);
        Nodes[Pick(both, uint32_t(kNil), q)].Child[1] = uint16_t(right);
        Parent[Pick(both, uint32_t(kNil), right)] = uint16_t(q);
        // Otherwise the child that is there, or none, takes p's place.
        q = Pick(both, left ^ right ^ kNil, q);
        Parent[q] = uint16_t(up);
        Nodes[up].Child[Nodes[up].Child[1] == p] = uint16_t(q);
        Parent[p] = kNil;
    }
};

// The match each input byte gets from the binary-tree finder, the way both encoders consume the input.
//
// Every byte's string is inserted exactly once, whatever the tokens are: byte j's step deletes the oldest
// string, stores input byte j + 17 in its place (while input remains) and inserts the string of byte j.
// So the steps run ahead of the tokens in chunks and record each byte's match; a token reads the match
// of the byte it starts at. Two consecutive steps whose second deletion is not in the first insertion's
// tree give the same tree when both deletions come first and both descents then run side by side.
class MatchScanner {
public:
    struct Match {
        uint32_t Length;        // cut to the bytes left
        uint32_t Displacement;  // distance - 1
    };

    MatchScanner(MatchTree& tree, const uint8_t* input, uint32_t length) : t_(tree), in_(input), length_(length) {}

    // Resets the window, reads the first F bytes, inserts the 18 preset strings and the first byte's.
    // Returns false for empty input.
    bool Begin() {
        t_.Reset();
        const uint32_t first = std::min(length_, MatchTree::F);
        for (uint32_t i = 0; i < first; ++i) t_.T[kLzStartPosition + i] = in_[i];
        if (first == 0) return false;
        for (uint32_t i = 1; i <= MatchTree::F; ++i) t_.Insert(kLzStartPosition - i);
        t_.Insert(kLzStartPosition);
        Record(0, t_.MatchPosition, t_.MatchLength);
        done_ = 1;
        return true;
    }

    // The match of the byte at `index`; all bytes before it have been asked for in order.
    Match At(uint32_t index) {
        if (index >= done_) Run(std::min(length_, index + kChunk));
        const uint32_t entry = results_[index % kRing];
        const uint32_t r = WindowPosition(index);
        return {std::min(entry >> 16, length_ - index), (r - (entry & 0xFFFF) - 1) & kMask};
    }

private:
    static constexpr uint32_t kMask = MatchTree::N - 1;
    // Steps run ahead of the tokens by at most a chunk; the ring of recorded matches holds a chunk plus
    // the longest token and stays small next to the tree.
    static constexpr uint32_t kChunk = 256;
    static constexpr uint32_t kRing = 2 * kChunk;

    static uint32_t WindowPosition(uint32_t index) { return (kLzStartPosition + index) & kMask; }
    void Record(uint32_t index, uint32_t position, uint32_t length) {
        results_[index % kRing] = length << 16 | position;
    }

    // Byte j's step, up to the insertion.
    void Prepare(uint32_t j) {
        const uint32_t s = (j - 1) & kMask;  // the oldest string
        t_.Delete(s);
        if (j + MatchTree::F - 1 < length_) t_.Store(s, in_[j + MatchTree::F - 1]);
    }

    void Run(uint32_t upto) {
        uint32_t j = done_;
        while (j < upto) {
            const uint32_t r = WindowPosition(j);
            const uint32_t r1 = (r + 1) & kMask;
            const uint32_t s1 = j & kMask;  // the string the second step deletes
            // Pairs only outside long matches, where the shortcut serves the steps one by one.
            if (j + 1 < upto && t_.MatchLength != MatchTree::F && (!t_.InTree(s1) || t_.T[s1] != t_.T[r])) {
                Prepare(j);
                Prepare(j + 1);
                uint32_t position, length;
                t_.InsertPair(r, r1, position, length);
                Record(j, position, length);
                Record(j + 1, t_.MatchPosition, t_.MatchLength);
                j += 2;
            } else {
                Prepare(j);
                t_.Insert(r);
                Record(j, t_.MatchPosition, t_.MatchLength);
                ++j;
            }
        }
        done_ = j;
    }

    MatchTree& t_;
    const uint8_t* in_;
    uint32_t length_;
    uint32_t done_ = 0;  // bytes whose match is recorded
    uint32_t results_[kRing];
};

// The match finder state of the calling thread; every encoder call resets it at its start.
MatchTree& ThreadMatchTree();

}  // namespace qvf::lz
