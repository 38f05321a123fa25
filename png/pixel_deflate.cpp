// SPDX-License-Identifier: GPL-2.0-or-later
#include "png/pixel_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qvf {

namespace {

constexpr size_t kWindow = 32768;
constexpr size_t kMinMatch = 6;  // two pixels: a shorter match costs about as many bits as its literals
constexpr size_t kMaxMatch = 258;
constexpr unsigned kHashBits = 14;
constexpr size_t kStoredBlock = 65535;

constexpr int kLitLenSymbols = 286;
constexpr int kDistSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of its code-length code.
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A literal item is its byte; a match item is kMatch with its length code and distance code and the values of
// their extra bits.
constexpr uint32_t kMatch = 1u << 31;
constexpr unsigned kLengthCodeShift = 23;
constexpr unsigned kDistCodeShift = 18;
constexpr unsigned kLengthExtraShift = 13;
constexpr uint32_t kDistExtraMask = (1u << 13) - 1;

unsigned HighestBit(uint32_t v) { return 31u - unsigned(__builtin_clz(v)); }

// The length code (0..28) of each match length 3..258.
constexpr std::array<uint8_t, kMaxMatch + 1> kLengthCodeOf = [] {
    std::array<uint8_t, kMaxMatch + 1> codes{};
    for (unsigned code = 0; code < 29; ++code) {
        for (unsigned length = kLengthBase[code]; length < kLengthBase[code] + (1u << kLengthExtra[code]); ++length) {
            if (length <= kMaxMatch) codes[length] = uint8_t(code);
        }
    }
    return codes;
}();
unsigned LengthCode(unsigned length) { return kLengthCodeOf[length]; }

// The distance code (0..29) of a distance 1..32768.
unsigned DistanceCode(unsigned distance) {
    const unsigned v = distance - 1;
    if (v < 4) return v;
    const unsigned bits = HighestBit(v);
    return 2 * bits + ((v >> (bits - 1)) & 1);
}

uint64_t Load64(const uint8_t* at) {
    uint64_t v;
    std::memcpy(&v, at, 8);
    return v;
}

// How many bytes at `a` and `b` agree, at most `limit`; both have `limit` bytes readable.
size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t length = 0;
    for (; length + 8 <= limit; length += 8) {
        const uint64_t differ = Load64(a + length) ^ Load64(b + length);
        if (differ) return length + size_t(__builtin_ctzll(differ)) / 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

}  // namespace

void PixelDeflater::CodeLengths(const uint32_t* frequency, int count, int maxBits, uint8_t* lengths) {
    std::fill_n(lengths, count, uint8_t(0));
    count = std::min(count, kLitLenSymbols);
    std::array<uint16_t, kLitLenSymbols> used;
    size_t n = 0;
    for (int s = 0; s < count; ++s) {
        if (frequency[s]) used[n++] = uint16_t(s);
    }
    if (n < 2) {
        const int first = n == 0 ? 0 : used[0];
        lengths[first] = 1;
        lengths[first == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(used.begin(), used.begin() + long(n), [&](int a, int b) {
        return frequency[a] != frequency[b] ? frequency[a] < frequency[b] : a < b;
    });

    // Plain Huffman first: leaves 0..n-1 in rising frequency, inner nodes after them in the order they are
    // made, which is also rising weight; so the two lightest nodes are always at the fronts of two queues.
    std::array<uint64_t, 2 * kLitLenSymbols> weight;
    std::array<uint16_t, 2 * kLitLenSymbols> parent{};
    for (size_t i = 0; i < n; ++i) weight[i] = frequency[used[i]];
    size_t leaf = 0, inner = n;
    const auto lightest = [&](size_t made) {
        return leaf < n && (inner == made || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
    };
    for (size_t next = n; next < 2 * n - 1; ++next) {
        const size_t a = lightest(next);
        const size_t b = lightest(next);
        weight[next] = weight[a] + weight[b];
        parent[a] = parent[b] = uint16_t(next);
    }
    std::array<uint8_t, 2 * kLitLenSymbols> depth;
    depth[2 * n - 2] = 0;
    for (size_t i = 2 * n - 2; i-- > 0;) depth[i] = uint8_t(std::min(depth[parent[i]] + 1, 63));
    std::array<uint32_t, 64> perLength{};
    for (size_t i = 0; i < n; ++i) ++perLength[depth[i]];

    // Too long codes become `maxBits` long; then codes move down a level until the lengths fit again.
    for (int l = maxBits + 1; l < 64; ++l) {
        perLength[size_t(maxBits)] += perLength[size_t(l)];
        perLength[size_t(l)] = 0;
    }
    uint64_t kraft = 0;
    for (int l = 1; l <= maxBits; ++l) kraft += uint64_t(perLength[size_t(l)]) << (maxBits - l);
    while (kraft > (uint64_t(1) << maxBits)) {
        --perLength[size_t(maxBits)];
        for (int l = maxBits - 1; l > 0; --l) {
            if (perLength[size_t(l)]) {
                --perLength[size_t(l)];
                perLength[size_t(l) + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The most frequent symbols take the shortest codes.
    size_t j = n;
    for (int l = 1; l <= maxBits; ++l) {
        for (uint32_t k = perLength[size_t(l)]; k > 0; --k) lengths[used[--j]] = uint8_t(l);
    }
}

namespace {

// Canonical codes for the lengths, bit-reversed because deflate sends codes from their first bit.
void BuildCodes(const uint8_t* lengths, int count, uint16_t* codes) {
    uint16_t perLength[kMaxCodeBits + 1] = {};
    for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    uint16_t next[kMaxCodeBits + 2] = {};
    for (int l = 1; l <= kMaxCodeBits; ++l) next[l + 1] = uint16_t((next[l] + perLength[l]) << 1);
    for (int s = 0; s < count; ++s) {
        const unsigned l = lengths[s];
        if (!l) continue;
        unsigned code = next[l]++;
        unsigned reversed = 0;
        for (unsigned b = 0; b < l; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
        codes[s] = uint16_t(reversed);
    }
}

// Every Put stores 8 bytes at the current byte, whatever it keeps of them: no branch per code, but the
// output needs kWriteSlack bytes beyond the stream's end.
constexpr size_t kWriteSlack = 8;
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}
    // Up to 56 bits at a time.
    void Put(uint64_t bits, unsigned count) {
        pending_ |= bits << count_;  // fewer than 8 bits are pending between calls
        count_ += count;
        for (int i = 0; i < 8; ++i) out_[i] = uint8_t(pending_ >> (8 * i));
        out_ += count_ / 8;
        pending_ >>= count_ & ~7u;
        count_ &= 7;
    }
    // Completes the last byte with zero bits (already stored).
    void AlignToByte() {
        out_ += count_ > 0;
        pending_ = 0;
        count_ = 0;
    }
    uint8_t* position() const { return out_; }

private:
    uint8_t* out_;
    uint64_t pending_ = 0;
    unsigned count_ = 0;
};

struct CodeLengthSymbol {
    uint8_t Symbol;
    uint8_t Extra;  // the repeat count's extra bits for 16, 17 and 18
};

// The code lengths of both codes, run-length coded with the code-length alphabet.
std::vector<CodeLengthSymbol> RunLengthCode(const std::vector<uint8_t>& lengths) {
    std::vector<CodeLengthSymbol> out;
    for (size_t i = 0; i < lengths.size();) {
        const uint8_t value = lengths[i];
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138)) {
                out.push_back({18, uint8_t(std::min<size_t>(run, 138) - 11)});
            }
            if (run >= 3) {
                out.push_back({17, uint8_t(run - 3)});
                run = 0;
            }
        } else {
            out.push_back({value, 0});
            --run;
            for (; run >= 3; run -= std::min<size_t>(run, 6)) out.push_back({16, uint8_t(std::min<size_t>(run, 6) - 3)});
        }
        for (; run > 0; --run) out.push_back({value, 0});
    }
    return out;
}

constexpr unsigned CodeLengthExtraBits(uint8_t symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

void PutBigEndian32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

size_t PixelDeflater::Bound(size_t rowBytes, size_t rows) {
    const size_t raw = rowBytes * rows;
    const size_t blocks = std::max<size_t>(1, (raw + kStoredBlock - 1) / kStoredBlock);
    return 2 + raw + 5 * blocks + 4 + kWriteSlack;
}

// The hot steps are built twice where the compiler can: for processors with the bit-counting instructions that
// finding match lengths and writing codes lean on, and for any other; the loader picks one. Not under the
// sanitizers, whose runtimes are not ready when the loader asks which one.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QVF_FOR_EACH_PROCESSOR __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define QVF_FOR_EACH_PROCESSOR
#endif

namespace {

// How often the items use each symbol, and the extra bits they carry: all the block's size depends on.
struct SymbolCounts {
    uint32_t LitLen[kLitLenSymbols] = {};
    uint32_t Dist[kDistSymbols] = {};
    uint64_t ExtraBits = 0;
};

// Match finding: the picture as literals and matches in `items` (at least as many as bytes), counted in
// `counts`. Returns the number of items.
QVF_FOR_EACH_PROCESSOR
size_t FindMatches(const uint8_t* data, size_t rowBytes, size_t rows, std::vector<uint32_t>& lastSeen, uint32_t* items,
                   SymbolCounts& counts) {
    const size_t raw = rowBytes * rows;
    lastSeen.assign(size_t(1) << kHashBits, 0);
    uint32_t* item = items;
    const auto literal = [&](uint8_t byte) {
        *item++ = byte;
        ++counts.LitLen[byte];
    };
    const uint8_t* const end = data + raw;
    constexpr uint64_t kTwoPixels = 0xFFFFFFFFFFFFull;
    for (size_t row = 0; row < rows; ++row) {
        const uint8_t* p = data + row * rowBytes;
        const uint8_t* const rowEnd = p + rowBytes;
        literal(*p++);  // the filter byte
        // A match starts at a pixel and covers whole pixels of the row; reading 8 bytes stays inside the data.
        while (rowEnd - p >= ptrdiff_t(kMinMatch) && end - p >= 8) {
            const uint64_t here = Load64(p) & kTwoPixels;
            const size_t position = size_t(p - data);
            const size_t limit = std::min<size_t>(kMaxMatch, size_t(rowEnd - p)) / 3 * 3;
            size_t best = 0;
            size_t bestDistance = 0;
            const auto consider = [&](size_t distance) {
                const uint8_t* candidate = p - distance;
                if ((Load64(candidate) & kTwoPixels) != here) return;
                const size_t length = MatchLength(candidate, p, limit) / 3 * 3;
                if (length > best) {
                    best = length;
                    bestDistance = distance;
                }
            };
            if (position >= 3) consider(3);  // the pixel before
            if (position >= rowBytes && rowBytes <= kWindow) consider(rowBytes);  // the pixel above
            uint32_t& seen = lastSeen[(here * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits)];
            if (seen && position - (seen - 1) <= kWindow) {
                const size_t distance = position - (seen - 1);
                if (distance != 3 && distance != rowBytes) consider(distance);
            }
            seen = uint32_t(position + 1);
            if (best >= kMinMatch) {
                const unsigned lengthCode = LengthCode(unsigned(best));
                const unsigned distCode = DistanceCode(unsigned(bestDistance));
                *item++ = kMatch | lengthCode << kLengthCodeShift | distCode << kDistCodeShift |
                          (unsigned(best) - kLengthBase[lengthCode]) << kLengthExtraShift |
                          (unsigned(bestDistance) - kDistBase[distCode]);
                ++counts.LitLen[257 + lengthCode];
                ++counts.Dist[distCode];
                counts.ExtraBits += kLengthExtra[lengthCode] + kDistExtra[distCode];
                p += best;
            } else {
                literal(p[0]);
                literal(p[1]);
                literal(p[2]);
                p += 3;
            }
        }
        while (p < rowEnd) literal(*p++);
    }
    counts.LitLen[kEndOfBlock] = 1;
    return size_t(item - items);
}

// The codes of the one dynamic block: the lengths of both codes, the header that sends them (run-length coded
// with the code-length code) and the block's exact size.
struct BlockCodes {
    uint8_t LitLenLengths[kLitLenSymbols];
    uint8_t DistLengths[kDistSymbols];
    int LitLenCount = kLitLenSymbols;  // lengths sent, the unused tail left out
    int DistCount = kDistSymbols;
    std::vector<CodeLengthSymbol> Header;
    uint8_t CodeLengthLengths[kCodeLengthSymbols];
    int CodeLengthCount = kCodeLengthSymbols;
    uint64_t Bits = 0;  // the whole block, header included
};

// Code-length building.
void BuildBlockCodes(const SymbolCounts& counts, BlockCodes& codes) {
    PixelDeflater::CodeLengths(counts.LitLen, kLitLenSymbols, kMaxCodeBits, codes.LitLenLengths);
    PixelDeflater::CodeLengths(counts.Dist, kDistSymbols, kMaxCodeBits, codes.DistLengths);
    while (codes.LitLenCount > 257 && codes.LitLenLengths[codes.LitLenCount - 1] == 0) --codes.LitLenCount;
    while (codes.DistCount > 1 && codes.DistLengths[codes.DistCount - 1] == 0) --codes.DistCount;
    std::vector<uint8_t> allLengths(codes.LitLenLengths, codes.LitLenLengths + codes.LitLenCount);
    allLengths.insert(allLengths.end(), codes.DistLengths, codes.DistLengths + codes.DistCount);
    codes.Header = RunLengthCode(allLengths);
    uint32_t codeLengthFrequency[kCodeLengthSymbols] = {};
    for (const CodeLengthSymbol& s : codes.Header) ++codeLengthFrequency[s.Symbol];
    PixelDeflater::CodeLengths(codeLengthFrequency, kCodeLengthSymbols, kMaxCodeLengthBits, codes.CodeLengthLengths);
    while (codes.CodeLengthCount > 4 && codes.CodeLengthLengths[kCodeLengthOrder[codes.CodeLengthCount - 1]] == 0) {
        --codes.CodeLengthCount;
    }

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(codes.CodeLengthCount) + counts.ExtraBits;
    for (const CodeLengthSymbol& s : codes.Header) bits += codes.CodeLengthLengths[s.Symbol] + CodeLengthExtraBits(s.Symbol);
    for (int s = 0; s < kLitLenSymbols; ++s) bits += uint64_t(counts.LitLen[s]) * codes.LitLenLengths[s];
    for (int s = 0; s < kDistSymbols; ++s) bits += uint64_t(counts.Dist[s]) * codes.DistLengths[s];
    codes.Bits = bits;
}

// Bit writing, for data that does not shrink: stored blocks. Returns where the stream's data ends.
uint8_t* WriteStoredBlocks(const uint8_t* data, size_t raw, BitWriter writer) {
    size_t done = 0;
    do {
        const size_t chunk = std::min(kStoredBlock, raw - done);
        writer.Put(done + chunk == raw ? 1 : 0, 3);  // last block?, stored
        writer.AlignToByte();
        uint8_t* at = writer.position();
        at[0] = uint8_t(chunk);
        at[1] = uint8_t(chunk >> 8);
        at[2] = uint8_t(~chunk);
        at[3] = uint8_t(~chunk >> 8);
        std::memcpy(at + 4, data + done, chunk);
        writer = BitWriter(at + 4 + chunk);
        done += chunk;
    } while (done < raw);
    return writer.position();
}

// Bit writing: the dynamic block, its header and its items. Returns where the stream's data ends.
QVF_FOR_EACH_PROCESSOR
uint8_t* WriteHuffmanBlock(const BlockCodes& codes, const uint32_t* items, size_t itemCount, BitWriter writer) {
    uint16_t litLenCodes[kLitLenSymbols] = {};
    uint16_t distCodes[kDistSymbols] = {};
    uint16_t codeLengthCodes[kCodeLengthSymbols] = {};
    BuildCodes(codes.LitLenLengths, kLitLenSymbols, litLenCodes);
    BuildCodes(codes.DistLengths, kDistSymbols, distCodes);
    BuildCodes(codes.CodeLengthLengths, kCodeLengthSymbols, codeLengthCodes);
    writer.Put(1 | 2 << 1, 3);  // last block, dynamic Huffman codes
    writer.Put(unsigned(codes.LitLenCount - 257), 5);
    writer.Put(unsigned(codes.DistCount - 1), 5);
    writer.Put(unsigned(codes.CodeLengthCount - 4), 4);
    for (int i = 0; i < codes.CodeLengthCount; ++i) writer.Put(codes.CodeLengthLengths[kCodeLengthOrder[i]], 3);
    for (const CodeLengthSymbol& s : codes.Header) {
        writer.Put(codeLengthCodes[s.Symbol], codes.CodeLengthLengths[s.Symbol]);
        writer.Put(s.Extra, CodeLengthExtraBits(s.Symbol));
    }
    // Each item as one code or as both codes with their extra bits, chosen without branches: a literal
    // uses the distance entry kNoDistance, which sends nothing.
    const uint8_t* const litLenLengths = codes.LitLenLengths;
    const uint8_t* const distLengths = codes.DistLengths;
    constexpr unsigned kNoDistance = kDistSymbols;
    uint16_t distWithNone[kDistSymbols + 1] = {};
    uint8_t distBitsWithNone[kDistSymbols + 1] = {};
    uint8_t symbolBits[kLitLenSymbols];
    for (int d = 0; d < kDistSymbols; ++d) {
        distWithNone[d] = distCodes[d];
        distBitsWithNone[d] = uint8_t(distLengths[d] + kDistExtra[d]);
    }
    for (int s = 0; s < kLitLenSymbols; ++s) {
        symbolBits[s] = uint8_t(litLenLengths[s] + (s > kEndOfBlock ? kLengthExtra[s - 257] : 0));
    }
    for (size_t i = 0; i < itemCount; ++i) {
        const uint32_t v = items[i];
        const bool match = v & kMatch;
        const unsigned symbol = match ? 257 + ((v >> kLengthCodeShift) & 31) : v;
        const unsigned dist = match ? (v >> kDistCodeShift) & 31 : kNoDistance;
        const uint32_t distExtra = match ? v & kDistExtraMask : 0;
        // A literal's byte has no bits at kLengthExtraShift.
        const uint64_t code = litLenCodes[symbol] | ((v >> kLengthExtraShift) & 31) << litLenLengths[symbol];
        const uint64_t distance = distWithNone[dist] | distExtra << distLengths[dist % kDistSymbols];
        writer.Put(code | distance << symbolBits[symbol], symbolBits[symbol] + distBitsWithNone[dist]);
    }
    writer.Put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
    writer.AlignToByte();
    return writer.position();
}

}  // namespace

size_t PixelDeflater::Compress(const uint8_t* data, size_t rowBytes, size_t rows, uint8_t* out, size_t capacity) {
    if (rowBytes == 0) rows = 0;  // no bytes, not even a filter byte per row
    const size_t raw = rowBytes * rows;
    if (capacity < Bound(rowBytes, rows)) return 0;

    if (items_.size() < raw) items_.resize(raw);
    SymbolCounts counts;
    const size_t itemCount = FindMatches(data, rowBytes, rows, lastSeen_, items_.data(), counts);
    BlockCodes codes;
    BuildBlockCodes(counts, codes);

    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // the fastest setting; the header's check bits
    // The block's exact size decides between it and stored blocks.
    const size_t huffmanBytes = size_t((codes.Bits + 7) / 8);
    uint8_t* const trailer = huffmanBytes >= Bound(rowBytes, rows) - 6 - kWriteSlack
                                 ? WriteStoredBlocks(data, raw, BitWriter(out + 2))
                                 : WriteHuffmanBlock(codes, items_.data(), itemCount, BitWriter(out + 2));
    PutBigEndian32(trailer, libdeflate_adler32(1, data, raw));
    return size_t(trailer + 4 - out);
}

}  // namespace qvf
