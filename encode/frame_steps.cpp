// SPDX-License-Identifier: GPL-2.0-or-later
#include "encode/frame_steps.h"

#include <cstdlib>

#include "extset/output_picture.h"

namespace qvf::encode {

FramePaletteAndPlane QuantizeOutputPicture(Picture& picture) {
    // The picture is quantised, entries of the same colour are merged, and the indexed picture is
    // turned into a palette and plane.
    IndexedPicture quantised = QuantizeFrame(picture);
    MergeDuplicateColours(quantised);
    return BuildPaletteAndPlane(quantised);
}

// `shown` must hold `plane.size()` pixels of 3 bytes each.
uint32_t KeepUnchangedPixels(const TQvfPalette& palette, std::vector<uint8_t>& plane, Picture& shown, int tolerance) {
    // Each entry's channels at 5 bits (blue, green, red, as the picture holds them) and as shown (8 bits).
    uint8_t five[256][3], eight[256][3];
    for (int i = 0; i < 256; ++i) {
        const Bgr c = PaletteEntryToRgb(palette[i]);
        eight[i][0] = c.Blue, eight[i][1] = c.Green, eight[i][2] = c.Red;
        for (int ch = 0; ch < 3; ++ch) five[i][ch] = uint8_t(eight[i][ch] >> 3);
    }
    uint8_t* pixel = shown.Pixels.data();
    uint32_t changed = 0;
    for (size_t i = 0; i < plane.size(); ++i, pixel += 3) {
        const uint8_t* want = five[plane[i]];
        // Each channel is compared in 5-bit steps. For example, with a tolerance of 1, a palette
        // blue of 12 keeps a shown blue of 100, because 100>>3 is 12.
        if (std::abs(want[0] - (pixel[0] >> 3)) <= tolerance && std::abs(want[1] - (pixel[1] >> 3)) <= tolerance &&
            std::abs(want[2] - (pixel[2] >> 3)) <= tolerance) {
            // Index 0 marks a kept pixel.
            plane[i] = 0;
            continue;
        }
        const uint8_t* colour = eight[plane[i]];
        // The changed pixel is drawn into `shown` in its 8-bit palette colour, so the next frame
        // is compared with what a reader shows.
        pixel[0] = colour[0], pixel[1] = colour[1], pixel[2] = colour[2];
        ++changed;
    }
    return changed;
}

void PrepareFrame(const Picture& source, const TExtendSetting& setting, QuantizerKind quantizer,
                  qvf::scale::AreaScaler& scaler, PreparedFrame& frame) {
    if (quantizer == QuantizerKind::Estimator) {
        // On the estimator's path, both the output picture and its quantisation are done here, on
        // the worker thread.
        MakeOutputPicture(source, setting, frame.Wanted, scaler);
        frame.Frame = QuantizeOutputPicture(frame.Wanted);
        return;
    }
    TExtendSetting unbrightened = setting;
    // On the display path, the output picture is made at brightness 100, and then the setting's
    // brightness is applied so the hue is kept. Quantisation waits for Finish.
    unbrightened.Bright = 100;
    MakeOutputPicture(source, unbrightened, frame.Wanted, scaler);
    ApplyBrightnessKeepingHue(frame.Wanted, setting.Bright);
}

FrameStepOptions StepOptionsOf(const EncodeJob& job) {
    return {job.Quantizer, KeepTolerance(job), job.Dither, job.PaletteEntries, job.Denoise};
}

uint32_t FrameSteps::Finish(PreparedFrame& frame, Picture& shown) {
    if (quantizer_ == QuantizerKind::Estimator) return KeepUnchangedPixels(frame.Frame.Palette, frame.Frame.Plane, shown, tolerance_);
    // The denoise runs on the output picture in place before the display quantiser codes it over
    // `shown` into `frame.Frame`.
    denoise_.Apply(frame.Wanted);
    return display_.Encode(frame.Wanted, shown, frame.Frame);
}

Picture ShownBeforeFirstFrame(const TExtendSetting& setting) {
    return Picture(uint32_t(setting.dstw), uint32_t(setting.dsth));
}

void MakeFirstFrame(const Picture& source, const TExtendSetting& queued, const EncodeJob& job, Picture& shown) {
    // A new scaler and new FrameSteps are used, so nothing carries over from earlier frames. The
    // frame is prepared with the queued setting, while `shown` takes the output size from
    // job.Setting.
    qvf::scale::AreaScaler scaler;
    PreparedFrame frame;
    PrepareFrame(source, queued, job.Quantizer, scaler, frame);
    shown = ShownBeforeFirstFrame(job.Setting);
    FrameSteps(job).Finish(frame, shown);
}

}  // namespace qvf::encode
