// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Packet times as the probe and the keyframe index both read them.

#include <cstdint>
#include <limits>

extern "C" {
#include <libavcodec/packet.h>
}

namespace platform::video {

// a + b, held at the ends of the range instead of wrapping (times from damaged files can be anything).
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

// The time a packet shows at, or its decode time where it carries no other.
inline int64_t PacketTime(const AVPacket& packet) { return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts; }

}  // namespace platform::video
