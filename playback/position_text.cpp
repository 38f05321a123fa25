#include "playback/position_text.h"

#include <cstdio>

namespace qvf::playback {

std::string PositionText(uint64_t sample, uint32_t sampleRate, bool paused) {
    const uint64_t hundredths = sampleRate == 0 ? 0 : sample * 100 / sampleRate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return std::string(paused ? kPausedMark : kPlayingMark) + " " + text;
}

}  // namespace qvf::playback
