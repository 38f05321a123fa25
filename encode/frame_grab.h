#pragma once
// How the encoder reads a source frame for its workers. For the display quantiser the probe scales the
// clip to the output size as it converts the colours (a fraction of the work of converting the whole
// picture); the estimator's steps keep their own way, the whole picture converted and the clip copied out,
// then area-scaled by the workers, byte for byte. The encode and its size estimate both read this way, so
// the estimate measures the pictures the movie is made of.

#include <cstdint>

#include "codecs/video_frame.h"
#include "encode/frame_steps.h"
#include "extset/extend_setting.h"
#include "source/source_probe.h"

namespace qvf::encode {

// The source's clip rectangle, which is all the workers read of a source picture: only it is queued.
struct ClipRect {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// Within a picture of the given size, which is the probe's for every frame (a picture of another size
// than the stream's first is clamped the same way, never read past).
ClipRect ClipOf(const TExtendSetting& s, int64_t width, int64_t height);

class FrameGrab {
public:
    FrameGrab(const TExtendSetting& setting, const qvf::source::TSourceVideoInfo& info, QuantizerKind quantizer);

    // The job as the workers apply it to the grabbed pictures: the clip is the whole picture.
    const TExtendSetting& WorkerSetting() const { return workerSetting_; }
    // The size of a grabbed picture.
    uint32_t Width() const { return uint32_t(workerSetting_.srcw); }
    uint32_t Height() const { return uint32_t(workerSetting_.srch); }

    // The frame shown at stream time `t` into `picture` (made the grabbed size when it is not). False when
    // the probe fails; its error text says why.
    bool Grab(qvf::source::SourceProbe& probe, double t, Picture& picture);

private:
    TExtendSetting setting_, workerSetting_;
    bool probeScales_;
    Picture whole_;  // the estimator's way: the whole picture, kept from grab to grab
};

}  // namespace qvf::encode
