// SPDX-License-Identifier: GPL-2.0-or-later
// WordLzDecode with an output capacity taken from the input: never touches memory outside either buffer.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/lz77.h"
#include "container/qvf_header.h"
#include "codecs/word_lz.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvf::fuzz::Input in{data, size};
    const size_t capacity = in.Take(2) % (qvf::kMaxPlaneSize + 1);
    // Exact-size copies so that AddressSanitizer sees every byte outside them.
    std::vector<uint8_t> block(in.data, in.data + in.size);
    std::vector<uint8_t> out(capacity);
    const qvf::DecodeResult r = qvf::WordLzDecode(block.data(), block.size(), out.data(), out.size());
    if (r.written > capacity || r.consumed > block.size()) __builtin_trap();
    return 0;
}
