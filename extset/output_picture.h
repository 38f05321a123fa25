// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The output picture of a job from a source frame: the clipping rectangle area-scaled to dstw x dsth and
// brightened. The preview, the size estimator and the encoder all make it this way.

#include "codecs/video_frame.h"
#include "extset/extend_setting.h"
#include "scale/area_scale.h"

namespace qvf {

// Scales the rectangle (srcx, srcy, srcw, srch) of `frame`, cut to the frame, into `out` at (0, top) with
// the size dstw x dsth, cut to `out`. Nothing is drawn when either rectangle is empty.
void StretchClip(const Picture& frame, const TExtendSetting& setting, Picture& out, int32_t top,
                 qvf::scale::AreaScaler& scaler);

// A dstw x dsth picture: the stretched rectangle with ApplyBrightness. `out` is resized as needed.
void MakeOutputPicture(const Picture& frame, const TExtendSetting& setting, Picture& out,
                       qvf::scale::AreaScaler& scaler);

}  // namespace qvf
