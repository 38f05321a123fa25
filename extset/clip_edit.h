// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Editing the clipping rectangle as the settings window does it, without widgets: keeping the rectangle in
// the frame and in the output's proportions, telling which part of it a point touches, and the steps of a
// mouse drag and of the zoom buttons.

#include "extset/extend_setting.h"

namespace qvf {

// At least 16 x 16 unless cut by the frame's right or bottom edge; inside the frame; the height follows the
// width and the output height, which stays 16 to 192 (proportions between 256:192 and 256:16). dstw is
// never changed.
void NormalizeClip(TExtendSetting& setting, int32_t videoWidth, int32_t videoHeight);

enum class ClipRegion { Outside, Inside, LeftEdge, RightEdge, BottomEdge, BottomRightCorner };

// The region of (x, y): inside or outside the rectangle, or, for a rectangle larger than 16 x 16, within 8
// pixels of its left, right or bottom edge or its bottom-right corner (there is no top edge).
ClipRegion HitTestClip(const TExtendSetting& setting, int32_t x, int32_t y);

// One step of a drag that started in `region`, the pointer moving from (lastX, lastY) to (x, y). The caller
// normalises afterwards. Outside: a rectangle from its top-left corner to the pointer (the window draws new
// clips with DrawClip, in any direction); inside: a move; the side
// edges change the width and keep the proportions; the bottom edge and the corner change the proportions.
void DragClip(TExtendSetting& setting, ClipRegion region, int32_t x, int32_t y, int32_t lastX, int32_t lastY);

// Whether the clip covers the whole frame: as at start-up, or as "全体" leaves it (as wide as the frame, at
// its top-left corner, and shorter than the frame by less than one output row, which the output's
// proportions may take). Such a clip cannot be moved: a drag inside it draws a new clip instead.
bool ClipCoversFrame(const TExtendSetting& setting, int32_t videoWidth, int32_t videoHeight);

// The region a press at (x, y) drags: HitTestClip's, except that inside a clip that covers the whole frame
// it draws a new clip (Outside).
ClipRegion DragRegion(const TExtendSetting& setting, int32_t x, int32_t y, int32_t videoWidth, int32_t videoHeight);

// A new clip drawn from the press point (pressX, pressY) to the pointer (x, y), in any direction: the
// rectangle between the two points (the pointer held to the frame), normalised. Where normalising changes the
// size, the corner at the press point stays where it is.
void DrawClip(TExtendSetting& setting, int32_t pressX, int32_t pressY, int32_t x, int32_t y, int32_t videoWidth,
              int32_t videoHeight);

// The zoom buttons: a rectangle 2 pixels narrower (magnify) or wider (reduce), centred horizontally, with
// the same proportions. The caller normalises afterwards.
void MagnifyClip(TExtendSetting& setting);
void ReduceClip(TExtendSetting& setting);

}  // namespace qvf
