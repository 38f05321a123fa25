// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a decoder reports about a block. Decoders never read past the input length nor write past the
// output capacity they are given; a damaged block yields a defined output and one of these statuses.

#include <cstddef>

namespace qvf {

enum class DecodeStatus {
    Ok,
    InputEndedEarly,      // the block ended before its declared size was produced; the rest is 0
    SizeExceedsCapacity,  // the declared size is larger than the destination; decoding stopped at its end
    Damaged,              // the block drove the decoder into a state no valid block reaches
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::Ok;
    size_t written = 0;  // bytes produced by the block (the zero fill after an early end not counted)
    size_t consumed = 0; // input bytes used
    bool ok() const { return status == DecodeStatus::Ok; }
};

const char* DescribeDecodeStatus(DecodeStatus status);

}  // namespace qvf
