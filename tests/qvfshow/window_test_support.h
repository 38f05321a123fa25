// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the player's window tests: the application they run in, and how a drawn picture and a frame's
// due tick are checked.

#include <QImage>
#include <cstdint>

#include "codecs/video_frame.h"

namespace qvfshow::test {

// Creates the offscreen application once for the whole test program; closing windows never quits it.
void EnsureApplication();

// Whether `image` shows exactly `picture` at (x0, y0), drawn at 1:1 or with every pixel a `scale` x `scale`
// block of its colour.
bool ShowsPicture(const QImage& image, const qvf::Picture& picture, int x0 = 0, int y0 = 0, int scale = 1);

// The first tick after StartTick at which a clock that started at 0 reaches `samples`.
uint32_t DueOffset(uint32_t samples, uint32_t rate);

}  // namespace qvfshow::test
