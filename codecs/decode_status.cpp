// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/decode_status.h"

namespace qvf {

// Returns a fixed text for each status; the text for SizeExceedsCapacity speaks of a picture,
// though the status also comes from other destinations.
const char* DescribeDecodeStatus(DecodeStatus status) {
    switch (status) {
        case DecodeStatus::Ok: return "ok";
        case DecodeStatus::InputEndedEarly: return "the block ends before its declared size is produced";
        case DecodeStatus::SizeExceedsCapacity: return "the block declares more bytes than the picture holds";
        case DecodeStatus::Damaged: return "the block is damaged";
    }
    // Reached only for a value outside the four named statuses, such as an integer cast to
    // DecodeStatus.
    return "unknown";
}

}  // namespace qvf
