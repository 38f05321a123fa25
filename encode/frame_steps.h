// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The steps from a source picture to a stored frame. The output picture is made as the preview and the
// estimator make it (MakeOutputPicture), then one of two quantisers codes it:
// - the display quantiser (quantize/display_quantizer.h), the default: a palette fitted at the levels the
//   console shows, pixels kept by their error against the output picture;
// - the estimator's steps: dither, median cut and merged entries, exactly as the size estimator measures
//   them, then every pixel within the tolerance of the shown one keeps it.
// Making the output picture (and the estimator's quantisation) depends on the source picture alone and
// runs on worker threads; Finish depends on the previous frame and runs in frame order.
//
// The estimator's keep rule (a pixel keeps the shown one when its new colour equals it within the tolerance
// in every channel, in 5-bit steps) is kept exactly as the size estimator measures it, so that a movie made
// with `--quantizer estimator` can be set beside `qvf estimate`'s figures. The display quantiser's rule is
// the better one for watching and is the default.

#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"
#include "encode/encode_job.h"
#include "quantize/display_quantizer.h"
#include "quantize/frame_pipeline.h"
#include "quantize/sub_level_denoise.h"
#include "scale/area_scale.h"

namespace qvf::encode {

// Dither, median cut and merged entries: a palette whose entries 1 to 254 hold the colours and a plane of
// indices 1 to 254. `picture` is dithered in place.
FramePaletteAndPlane QuantizeOutputPicture(Picture& picture);

// Sets to 0 every index of `plane` whose palette colour lies within `tolerance` 5-bit steps, in each
// channel, of the pixel that `shown` (the last composed picture) shows, and composes the frame over `shown`
// as a reader will. Returns the pixels left changed.
uint32_t KeepUnchangedPixels(const TQvfPalette& palette, std::vector<uint8_t>& plane, Picture& shown, int tolerance);

// A frame between the two halves of its steps. Its buffers may be handed back for the next frame.
struct PreparedFrame {
    FramePaletteAndPlane Frame;  // the estimator's palette and plane; the finished frame after Finish
    Picture Wanted;              // the output picture (the display quantiser's input)
};

// The half that needs the source picture only: the output picture, and for the estimator's steps its
// palette and plane.
void PrepareFrame(const Picture& source, const TExtendSetting& setting, QuantizerKind quantizer,
                  qvf::scale::AreaScaler& scaler, PreparedFrame& frame);

// What the job says of the half that runs in frame order. The palette cap and the denoise serve the
// display quantiser only: the estimator's steps have made their palette before.
struct FrameStepOptions {
    QuantizerKind Quantizer = QuantizerKind::Display;
    double Tolerance = 0;  // as KeepTolerance gives it; the estimator's steps take its whole steps
    DitherKind Dither = DitherKind::None;
    int PaletteEntries = kMaxPaletteEntries;
    int Denoise = 0;
    bool operator==(const FrameStepOptions&) const = default;
};
FrameStepOptions StepOptionsOf(const EncodeJob& job);

// The half that runs in frame order, for one movie.
class FrameSteps {
public:
    explicit FrameSteps(const FrameStepOptions& options)
        : quantizer_(options.Quantizer), tolerance_(int(options.Tolerance)),
          display_(options.Tolerance, options.Dither, options.PaletteEntries), denoise_(options.Denoise) {}
    FrameSteps(QuantizerKind quantizer, double tolerance, DitherKind dither = DitherKind::None)
        : FrameSteps(FrameStepOptions{quantizer, tolerance, dither}) {}
    // The steps of `job`: its quantiser, KeepTolerance, dither, palette entries and denoise.
    explicit FrameSteps(const EncodeJob& job) : FrameSteps(StepOptionsOf(job)) {}

    // Completes `frame` over `shown` (the picture a reader shows after the previous frame; the first call
    // codes every pixel with the display quantiser) and composes it there. Returns the pixels changed.
    uint32_t Finish(PreparedFrame& frame, Picture& shown);

private:
    QuantizerKind quantizer_;
    int tolerance_;
    DisplayQuantizer display_;
    SubLevelDenoise denoise_;
};

// What a reader shows before a movie's first frame: black, the output's size.
Picture ShownBeforeFirstFrame(const TExtendSetting& setting);

// A run's first frame, both halves, from the source picture as the run reads it (`queued`: the setting the
// run's workers take it with, RunGrab::QueuedSetting). `shown` becomes what a reader shows after it,
// dstw x dsth at the display's levels: what the settings window previews as the console will show it.
void MakeFirstFrame(const Picture& source, const TExtendSetting& queued, const EncodeJob& job, Picture& shown);

}  // namespace qvf::encode
