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
// normalises afterwards. Outside: a new rectangle from its corner to the pointer; inside: a move; the side
// edges change the width and keep the proportions; the bottom edge and the corner change the proportions.
void DragClip(TExtendSetting& setting, ClipRegion region, int32_t x, int32_t y, int32_t lastX, int32_t lastY);

// The zoom buttons: a rectangle 2 pixels narrower (magnify) or wider (reduce), centred horizontally, with
// the same proportions. The caller normalises afterwards.
void MagnifyClip(TExtendSetting& setting);
void ReduceClip(TExtendSetting& setting);

}  // namespace qvf
