// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Decoded frames to blue, green, red pictures: a whole frame at the source's size through libswscale (grabs
// for the windows and the estimator), or a rectangle of it converted and area-scaled (the encoder).

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "codecs/video_frame.h"
#include "scale/area_scale.h"
#include "scale/yuv_to_bgr.h"
#include "source/source_probe.h"

namespace platform::video {

struct ScaleFreer {
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
};
struct BufferFreer {
    void operator()(uint8_t* buffer) const;
};

// Makes `scale` read the frame with its own matrix and range where it states them, the SD matrix otherwise.
void UseFrameColours(SwsContext& scale, const AVFrame& frame);

// Copies `width` x `height` pixels (3 bytes each, rows `stride` bytes apart) turned clockwise by
// `quarterTurns` into `out`, whose size is the turned one.
void CopyTurned(const uint8_t* pixels, int stride, int width, int height, int quarterTurns, qvf::Picture& out);

// The encoder's grabs: the rectangle of an 8-bit 4:2:0 frame (what most decoders give) converted by our
// own converter, several times faster than libswscale's accurate one and clipping each pixel as it does,
// then area-scaled; only the rectangle is converted. The buffers are kept from frame to frame.
class RectangleConverter {
public:
    // `clip`: a non-empty rectangle of the upright picture; `out`: the upright output. `decodedWidth` x
    // `decodedHeight`: the size of the stream's frames as decoded (the upright size turned back). Returns
    // AVERROR(ENOTSUP) for a frame of another pixel format or size: the caller then converts it whole.
    int Convert(const AVFrame& frame, const qvf::source::SourceRect& clip, int quarterTurns, int decodedWidth,
                int decodedHeight, qvf::Picture& out);

private:
    qvf::scale::Yuv420ToBgr converter_;
    qvf::scale::AreaScaler scaler_;
    qvf::Picture clip_;            // the rectangle converted
    std::vector<uint32_t> scaled_;  // and scaled
    std::vector<uint8_t> bgr_;
};

}  // namespace platform::video
