// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How an encoding run reads a frame's source picture from the probe. Only the clip rectangle is kept: for
// the display quantiser the probe scales it to the output size as it converts the colours (a fraction of
// the work of converting the whole picture); the estimator's steps keep the estimator's way, the whole
// picture converted, the clip cut out of it and area-scaled by the frame steps, byte for byte. The settings
// window's preview of the first frame reads its picture the same way, so it shows what the run makes.

#include <cstdint>

#include "codecs/video_frame.h"
#include "encode/encode_job.h"
#include "source/source_probe.h"

namespace qvf::encode {

class RunGrab {
public:
    RunGrab(const TExtendSetting& setting, QuantizerKind quantizer, const qvf::source::TSourceVideoInfo& info);

    // What the frame steps make of a grabbed picture: the job, with the whole grabbed picture as its clip.
    const TExtendSetting& QueuedSetting() const { return queued_; }
    uint32_t QueuedWidth() const { return uint32_t(queued_.srcw); }
    uint32_t QueuedHeight() const { return uint32_t(queued_.srch); }

    // The picture shown at `streamTime`, into `picture` (made QueuedWidth x QueuedHeight). False when the
    // probe cannot give it (its error text says why).
    bool Grab(qvf::source::SourceProbe& probe, double streamTime, Picture& picture);

private:
    qvf::source::SourceRect Clip() const { return {setting_.srcx, setting_.srcy, setting_.srcw, setting_.srch}; }

    TExtendSetting setting_, queued_;
    bool probeScales_;
    Picture whole_;  // the estimator's steps: the whole picture, reused
};

// A run's first frame before its steps: the source picture the run reads at job.Setting.StartTimeSec, and
// the setting the frame steps take it with (RunGrab::QueuedSetting).
struct FirstFrameSource {
    Picture Source;
    TExtendSetting Queued;
};

// False when the probe cannot give the picture (its error text says why).
bool GrabFirstFrameSource(qvf::source::SourceProbe& probe, const EncodeJob& job, FirstFrameSource& source);

// The first frame of a run of `job`: GrabFirstFrameSource, then MakeFirstFrame. `shown` becomes what a
// reader shows after it, dstw x dsth; it is left as it was when the probe cannot give the picture (false).
bool FirstFrameOfRun(qvf::source::SourceProbe& probe, const EncodeJob& job, Picture& shown);

}  // namespace qvf::encode
