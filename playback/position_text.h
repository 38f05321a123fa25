// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The player's status-bar texts: the frame counters (the first section), and the second
// section, which appears once a control has been used: the player's state and "position / length" on the
// sample clock as minutes, seconds and hundredths.

#include <cstdint>
#include <string>

#include "container/ui_text.h"

namespace qvf::playback {

inline constexpr const char* kPausedMark = QVF_UI_TEXT("qvfshow", "一時停止");
inline constexpr const char* kPlayingMark = QVF_UI_TEXT("qvfshow", "再生");
inline constexpr const char* kEndedMark = QVF_UI_TEXT("qvfshow", "終了");

enum class PlayerState { Playing, Paused, Ended };

// " %d/%dframes %d/%dsamples": frames shown, frame count, the clock when the last frame was shown and that
// frame's SampleStamp.
std::string CounterText(uint32_t framesShown, uint32_t frameCount, int64_t sampleClock, uint32_t sampleStamp);
// The counters without the samples, " %d/%dframes", or without the word too, " %d/%d": what the first
// section keeps when the second leaves too little room for the whole text.
std::string FrameCounterText(uint32_t framesShown, uint32_t frameCount, bool withUnit = true);

// A time on the sample clock as "01:05.25": rounded to the nearest hundredth (so that a frame stamped at
// 5.8 s, whose stamp lies a fraction of a sample before it, reads 00:05.80); minutes go on past 99. "00:00.00"
// without a rate.
std::string ClockText(uint64_t sample, uint32_t sampleRate);

// "再生 00:05.80 / 00:07.00", with 一時停止 while paused and 終了 once the movie has ended.
std::string PositionText(uint64_t sample, uint64_t length, uint32_t sampleRate, PlayerState state);
// The same with the state's mark as given (a window's translation of StateMark).
std::string PositionText(uint64_t sample, uint64_t length, uint32_t sampleRate, const std::string& mark);
// The mark of a state: 再生, 一時停止 or 終了.
const char* StateMark(PlayerState state);

}  // namespace qvf::playback
