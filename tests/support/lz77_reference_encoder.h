// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The binary-tree LZ77 encoder as plainly as it can be written: byte-by-byte comparisons, a separate group
// buffer, every index taken modulo the window. Lz77Encode must produce exactly its output; the tests
// compare the two, and the codec benchmark measures it beside Lz77Encode.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvf::test {

// Keeps window positions in binary search trees, one per first byte, ordered by the bytes that
// follow. Each insertion therefore also finds the longest earlier match, and Encode inserts and
// deletes positions as the window slides.
class ReferenceEncoder {
public:
    std::vector<uint8_t> Encode(const std::vector<uint8_t>& input) {
        std::vector<uint8_t> out;
        // The size times 256 plus 0x10 goes out as four little-endian bytes: 1000 bytes of input
        // give 256016, written as 10 E8 03 00.
        const uint32_t header = uint32_t(input.size()) * 256 + 0x10;
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(header >> (8 * i)));
        for (int i = N + 1; i <= N + 256; ++i) rson[i] = NIL;
        for (int i = 0; i < N; ++i) dad[i] = NIL;
        // The window starts preset; what lies after it is cleared so each call stands alone.
        for (int i = 0; i < N + F - 1; ++i) text[i] = i < N - F ? 0xFF : 0;

        std::vector<uint8_t> group{0};
        uint8_t mask = 0x80;
        // s is the oldest window position, the next to be overwritten; r is where coding stands;
        // len counts the bytes still ahead of r.
        int s = 0, r = N - F, len = 0;
        size_t next = 0;
        while (len < F && next < input.size()) text[r + len++] = input[next++];
        if (len == 0) return out;
        // Inserting the F positions before r lets the first matches reach back into the preset
        // window.
        for (int i = 1; i <= F; ++i) InsertNode(r - i);
        InsertNode(r);
        do {
            if (matchLength > len) matchLength = len;
            // A match of two bytes or fewer is sent as a single literal byte, with its flag bit
            // left clear.
            if (matchLength <= 2) {
                matchLength = 1;
                group.push_back(text[r]);
            } else {
                group[0] |= mask;
                // The two bytes hold length - 3 in four bits and the distance in twelve. With r
                // 10, matchPosition 4090 and length 5, d is 15 and the bytes are 0x20, 0x0F.
                const int d = (r - matchPosition - 1 + N) % N;
                group.push_back(uint8_t(((matchLength - 3) << 4) | (d >> 8)));
                group.push_back(uint8_t(d & 0xFF));
            }
            mask >>= 1;
            if (mask == 0) {
                out.insert(out.end(), group.begin(), group.end());
                group.assign(1, 0);
                mask = 0x80;
            }
            const int last = matchLength;
            int i = 0;
            for (; i < last && next < input.size(); ++i) {
                DeleteNode(s);
                const uint8_t c = input[next++];
                text[s] = c;
                // The first F - 1 bytes are mirrored past N, so comparisons at the window's end
                // never wrap.
                if (s < F - 1) text[s + N] = c;
                s = (s + 1) % N;
                r = (r + 1) % N;
                InsertNode(r);
            }
            // Once input runs out, the window still slides by the match length, shrinking len, and
            // stops inserting positions that lie past the data.
            while (i++ < last) {
                DeleteNode(s);
                s = (s + 1) % N;
                r = (r + 1) % N;
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        if (group.size() > 1) out.insert(out.end(), group.begin(), group.end());
        while (out.size() % 4) out.push_back(0);
        return out;
    }

private:
    static constexpr int N = 4096, F = 18, NIL = N;

    void InsertNode(int r) {
        int cmp = 1;
        // Trees hang off roots at N + 1 + byte. cmp starts positive, so the first step goes to the
        // root's right child.
        int p = N + 1 + text[r];
        rson[r] = lson[r] = NIL;
        matchLength = 0;
        for (;;) {
            int* side = cmp >= 0 ? rson : lson;
            if (side[p] == NIL) {
                side[p] = r;
                dad[r] = p;
                return;
            }
            p = side[p];
            int i = 1;
            for (; i < F; ++i) {
                cmp = int(text[r + i]) - int(text[p + i]);
                if (cmp != 0) break;
            }
            if (i > matchLength) {
                matchPosition = p;
                matchLength = i;
                if (i >= F) break;
            }
        }
        // On a full F-byte match the new position r takes p's place in the tree and p is dropped,
        // so later matches find the nearer copy.
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p) {
            rson[dad[p]] = r;
        } else {
            lson[dad[p]] = r;
        }
        dad[p] = NIL;
    }

    void DeleteNode(int p) {
        if (dad[p] == NIL) return;
        int q;
        if (rson[p] == NIL) {
            q = lson[p];
        } else if (lson[p] == NIL) {
            q = rson[p];
        } else {
            // With two children, p is replaced by the largest node of its left subtree, which is
            // first unhooked from where it sat.
            q = lson[p];
            if (rson[q] != NIL) {
                do {
                    q = rson[q];
                } while (rson[q] != NIL);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p) {
            rson[dad[p]] = q;
        } else {
            lson[dad[p]] = q;
        }
        dad[p] = NIL;
    }

    uint8_t text[N + F - 1];
    // Indices below N are window positions and N is NIL, whose dad slot absorbs writes for absent
    // children. N + 1 to N + 256 are the roots.
    int lson[N + 257], rson[N + 257], dad[N + 257];
    int matchPosition = 0, matchLength = 0;
};


}  // namespace qvf::test
