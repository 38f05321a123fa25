// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback/position_text.h"

#include <cstdio>

namespace qvf::playback {

// The result is formatted in a fixed buffer of 96 bytes. The unsigned counts are printed through
// %d as int32_t.
std::string CounterText(uint32_t framesShown, uint32_t frameCount, int64_t sampleClock, uint32_t sampleStamp) {
    char text[96];
    std::snprintf(text, sizeof text, " %d/%dframes %lld/%dsamples", int32_t(framesShown), int32_t(frameCount),
                  static_cast<long long>(sampleClock), int32_t(sampleStamp));
    return text;
}

std::string FrameCounterText(uint32_t framesShown, uint32_t frameCount, bool withUnit) {
    char text[48];
    std::snprintf(text, sizeof text, withUnit ? " %d/%dframes" : " %d/%d", int32_t(framesShown), int32_t(frameCount));
    return text;
}

std::string ClockText(uint64_t sample, uint32_t sampleRate) {
    // This rounds to the nearest hundredth; for example, at 48000 Hz, sample 278399 gives
    // (27839900 + 24000) / 48000 = 580, which reads 00:05.80. A zero rate reads as zero.
    const uint64_t hundredths = sampleRate == 0 ? 0 : (sample * 100 + sampleRate / 2) / sampleRate;
    char text[32];
    // Minutes are not wrapped into hours: 6525 hundredths give 01:05.25.
    std::snprintf(text, sizeof text, "%02llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                  static_cast<unsigned long long>(hundredths / 100 % 60),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// Any state other than Paused or Ended, which here means Playing, gets the playing mark.
const char* StateMark(PlayerState state) {
    return state == PlayerState::Paused  ? kPausedMark
           : state == PlayerState::Ended ? kEndedMark
                                         : kPlayingMark;
}

std::string PositionText(uint64_t sample, uint64_t length, uint32_t sampleRate, PlayerState state) {
    return PositionText(sample, length, sampleRate, StateMark(state));
}

// The mark and the two times are joined with single spaces and " / ".
std::string PositionText(uint64_t sample, uint64_t length, uint32_t sampleRate, const std::string& mark) {
    return mark + " " + ClockText(sample, sampleRate) + " / " + ClockText(length, sampleRate);
}

}  // namespace qvf::playback
