#pragma once
// The player's second status-bar section: whether it is paused, and the position on the sample clock as
// minutes, seconds and hundredths.

#include <cstdint>
#include <string>

namespace qvf::playback {

inline constexpr const char* kPausedMark = "一時停止";
inline constexpr const char* kPlayingMark = "再生";

// "再生 01:05.25", or "一時停止 01:05.25" when paused. Truncated to hundredths; minutes go on past 99.
std::string PositionText(uint64_t sample, uint32_t sampleRate, bool paused);

}  // namespace qvf::playback
