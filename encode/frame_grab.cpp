/*
 * Grabs each frame's source picture, cut to the job's clip rectangle. With the display quantiser,
 * the probe scales the clip straight to the output size. Otherwise the whole picture is decoded
 * into one reused buffer and the clip is copied out. workerSetting_ describes the grabbed picture
 * as an unclipped source for the later steps.
 */
#include "encode/frame_grab.h"

#include <algorithm>

namespace qvf::encode {

// Clamps the rectangle into the frame, using int64 so srcx + srcw cannot overflow. For example,
// srcx -10 and srcw 100 on width 640 give X 0 and Width 90.
ClipRect ClipOf(const TExtendSetting& s, int64_t width, int64_t height) {
    const int64_t x0 = std::clamp<int64_t>(s.srcx, 0, width), y0 = std::clamp<int64_t>(s.srcy, 0, height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(s.srcx) + s.srcw, x0, width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(s.srcy) + s.srch, y0, height);
    return {uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0)};
}

namespace {

void CopyClip(const Picture& frame, const ClipRect& clip, Picture& out) {
    if (out.Width != clip.Width || out.Height != clip.Height) out = Picture(clip.Width, clip.Height);
    for (uint32_t y = 0; y < clip.Height; ++y) {
        // Pixels are 3 bytes each, so offsets and lengths are scaled by 3.
        std::copy_n(frame.Row(clip.Y + y) + 3 * size_t(clip.X), 3 * size_t(clip.Width), out.Row(y));
    }
}

}  // namespace

FrameGrab::FrameGrab(const TExtendSetting& setting, const qvf::source::TSourceVideoInfo& info,
                     QuantizerKind quantizer)
    : setting_(setting), workerSetting_(setting), probeScales_(quantizer == QuantizerKind::Display) {
    const ClipRect clip = ClipOf(setting, info.VideoWidth, info.VideoHeight);
    workerSetting_.srcx = 0;
    workerSetting_.srcy = 0;
    workerSetting_.srcw = probeScales_ ? setting.dstw : int32_t(clip.Width);
    workerSetting_.srch = probeScales_ ? setting.dsth : int32_t(clip.Height);
    if (!probeScales_) whole_ = Picture(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
}

bool FrameGrab::Grab(qvf::source::SourceProbe& probe, double t, Picture& picture) {
    // Reallocates only on a size change, so pictures handed back keep their buffers.
    if (picture.Width != Width() || picture.Height != Height()) picture = Picture(Width(), Height());
    if (probeScales_) {
        return probe.GetScaledSourceFrame(picture, {setting_.srcx, setting_.srcy, setting_.srcw, setting_.srch}, t);
    }
    if (!probe.GetSourceFrame(whole_, t)) return false;
    CopyClip(whole_, ClipOf(setting_, whole_.Width, whole_.Height), picture);
    return true;
}

}  // namespace qvf::encode
