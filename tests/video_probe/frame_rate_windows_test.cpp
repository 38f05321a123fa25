// SPDX-License-Identifier: GPL-2.0-or-later
#include "source/frame_rate_windows.h"

#include <gtest/gtest.h>

namespace qvf::source {
namespace {

// Each case pairs a frame duration in units of 100 ns with the rate it must give. One unit either
// side of a common rate's duration snaps to that rate: 333332 and 333334 both give 30. Just
// outside a window, as 333665 or 166664, the result is 10^7 divided by the duration.
TEST(FrameRateWindows, SnapInsideEachWindowAndDivideOutside) {
    struct Case {
        int64_t duration;
        double rate;
    };
    const Case cases[] = {
        {166665, 60},    {166667, 60},    {166664, 10000000.0 / 166664}, {166668, 10000000.0 / 166668},
        {166832, 59.94}, {166834, 59.94}, {199999, 50},                  {200001, 50},
        {333332, 30},    {333334, 30},    {333666, 29.97},               {333668, 29.97},
        {333665, 10000000.0 / 333665},    {399999, 25},                  {400001, 25},
        {416665, 24},    {416667, 24},    {417082, 23.976},              {417084, 23.976},
        {417085, 10000000.0 / 417085},    {83333, 10000000.0 / 83333},   {20000000, 0.5},
        {1, 10000000.0},
        // Only the low 32 bits meet the windows.
        {(int64_t(1) << 32) + 400000, 25},
    };
    // Streaming the duration names the failing case.
    for (const Case& c : cases) EXPECT_EQ(FrameRateFromFrameDuration(c.duration), c.rate) << c.duration;
}

}  // namespace
}  // namespace qvf::source
