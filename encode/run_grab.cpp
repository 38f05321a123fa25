// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/run_grab.h"

#include <algorithm>

#include "encode/frame_steps.h"

namespace qvf::encode {

namespace {

// Cuts the clip out of a whole source picture.
void CopyClip(const Picture& frame, const qvf::source::SourceRect& clip, Picture& out) {
    // The buffer is replaced only when its size differs, so repeated grabs reuse it.
    if (out.Width != uint32_t(clip.Width) || out.Height != uint32_t(clip.Height)) {
        out = Picture(uint32_t(clip.Width), uint32_t(clip.Height));
    }
    for (uint32_t y = 0; y < out.Height; ++y) {
        // Pixels are 3 bytes each. For example, a clip at X=10 that is 100 wide copies bytes 30 to
        // 329 of each source row. The clip must lie inside `frame`; the caller cuts it to the
        // picture first.
        std::copy_n(frame.Row(uint32_t(clip.Y) + y) + 3 * size_t(clip.X), 3 * size_t(clip.Width), out.Row(y));
    }
}

}  // namespace

RunGrab::RunGrab(const TExtendSetting& setting, QuantizerKind quantizer, const qvf::source::TSourceVideoInfo& info)
    : setting_(setting), queued_(setting), probeScales_(quantizer == QuantizerKind::Display) {
    const qvf::source::SourceRect clip = qvf::source::CutToPicture(Clip(), info.VideoWidth, info.VideoHeight);
    queued_.srcx = 0;
    queued_.srcy = 0;
    queued_.srcw = probeScales_ ? setting.dstw : clip.Width;
    queued_.srch = probeScales_ ? setting.dsth : clip.Height;
    // The whole-picture buffer is needed only on the estimator's path.
    if (!probeScales_) whole_ = Picture(uint32_t(info.VideoWidth), uint32_t(info.VideoHeight));
}

bool RunGrab::Grab(qvf::source::SourceProbe& probe, double streamTime, Picture& picture) {
    if (picture.Width != QueuedWidth() || picture.Height != QueuedHeight()) picture = Picture(QueuedWidth(), QueuedHeight());
    // The probe reads the clip from the setting and writes its scaled result straight into
    // `picture`.
    if (probeScales_) return probe.GetScaledSourceFrame(picture, Clip(), streamTime);
    if (!probe.GetSourceFrame(whole_, streamTime)) return false;
    // A picture of another size than the stream's first is cut the same way, never read past.
    CopyClip(whole_, qvf::source::CutToPicture(Clip(), whole_.Width, whole_.Height), picture);
    return true;
}

bool GrabFirstFrameSource(qvf::source::SourceProbe& probe, const EncodeJob& job, FirstFrameSource& source) {
    RunGrab grab(job.Setting, job.Quantizer, probe.Info());
    // The time of frame 0 is used. `Queued` is set only when the grab succeeds.
    if (!grab.Grab(probe, FrameTime(job.Setting, 0), source.Source)) return false;
    source.Queued = grab.QueuedSetting();
    return true;
}

bool FirstFrameOfRun(qvf::source::SourceProbe& probe, const EncodeJob& job, Picture& shown) {
    FirstFrameSource source;
    if (!GrabFirstFrameSource(probe, job, source)) return false;
    // `shown` is touched only after a successful grab.
    MakeFirstFrame(source.Source, source.Queued, job, shown);
    return true;
}

}  // namespace qvf::encode
