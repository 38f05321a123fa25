// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Splits a fuzzer's input into a few leading parameters and the payload.

#include <cstddef>
#include <cstdint>

namespace qvf::fuzz {

struct Input {
    const uint8_t* data;
    size_t size;

    // Takes a little-endian value of `bytes` bytes from the front (0 when the input is used up).
    uint32_t Take(size_t bytes) {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes && size > 0; ++i, ++data, --size) v |= uint32_t(*data) << (8 * i);
        return v;
    }
};

}  // namespace qvf::fuzz
