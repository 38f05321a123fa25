// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/video/frame_conversion.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include "platform/video/ffmpeg_source_probe_internal.h"
#include "source/probe_error_text.h"

namespace platform::video {
namespace {

// The colour space the frame states, the SD one otherwise (as UseFrameColours picks it).
int FrameColourSpace(const AVFrame& frame) {
    const int space = frame.colorspace;
    // Only stated spaces 1 to 10 other than YCgCo are passed on; 0, negatives, values above 10 and
    // YCgCo take the BT470BG matrix, so a frame stating 12 is read as SD.
    return space < 1 || space > 10 || space == AVCOL_SPC_YCGCO ? AVCOL_SPC_BT470BG : space;
}

}  // namespace

void BufferFreer::operator()(uint8_t* buffer) const { av_free(buffer); }

void UseFrameColours(SwsContext& scale, const AVFrame& frame) {
    int* sourceTable = nullptr;
    int* destinationTable = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The scaler's current details are read first so that only the source matrix and range change
    // below; if they cannot be read, the scaler keeps its defaults.
    if (sws_getColorspaceDetails(&scale, &sourceTable, &sourceRange, &destinationTable, &destinationRange, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    const int space = FrameColourSpace(frame);
    // A frame of unspecified range keeps whatever source range the scaler already had; only an
    // explicit full or limited range overrides it.
    if (frame.color_range == AVCOL_RANGE_JPEG) sourceRange = 1;
    if (frame.color_range == AVCOL_RANGE_MPEG) sourceRange = 0;
    sws_setColorspaceDetails(&scale, sws_getCoefficients(space), sourceRange, destinationTable, destinationRange,
                             brightness, contrast, saturation);
}

void CopyTurned(const uint8_t* pixels, int stride, int width, int height, int quarterTurns, qvf::Picture& out) {
    // Unturned rows copy straight, width * 3 bytes each, leaving the stride's padding behind.
    if (quarterTurns == 0) {
        for (int y = 0; y < height; ++y)
            std::copy_n(pixels + size_t(y) * size_t(stride), size_t(width) * 3, out.Row(static_cast<uint32_t>(y)));
        return;
    }
    // Output pixel (x, y) comes from the pixel (sx, sy).
    for (uint32_t y = 0; y < out.Height; ++y) {
        // `out` has the turned size: for one or three turns its width is `height` and its height
        // is `width`.
        uint8_t* row = out.Row(y);
        for (uint32_t x = 0; x < out.Width; ++x) {
            size_t sx = x, sy = y;
            // With one turn on a 4 x 2 source (out 2 x 4), output (0, 0) reads sx = 0, sy = 1: the
            // source's bottom-left pixel becomes the top-left, a clockwise turn.
            if (quarterTurns == 1) sx = y, sy = size_t(height) - 1 - x;
            if (quarterTurns == 2) sx = size_t(width) - 1 - x, sy = size_t(height) - 1 - y;
            if (quarterTurns == 3) sx = size_t(width) - 1 - y, sy = x;
            std::copy_n(pixels + sy * size_t(stride) + sx * 3, 3, row + size_t(x) * 3);
        }
    }
}

int RectangleConverter::Convert(const AVFrame& frame, const qvf::source::SourceRect& clip, int quarterTurns,
                                int decodedWidth, int decodedHeight, qvf::Picture& out) {
    // YUVJ420P counts as full range unless the frame states limited range (see FullRange below).
    const bool fullRangeFormat = frame.format == AV_PIX_FMT_YUVJ420P;
    // A frame whose size differs from the stream's decoded size also gets ENOTSUP, so it is
    // converted whole instead.
    if ((frame.format != AV_PIX_FMT_YUV420P && !fullRangeFormat) || frame.width != decodedWidth ||
        frame.height != decodedHeight)
        return AVERROR(ENOTSUP);
    // The rectangle and the output in the frame's own orientation (see CopyTurned for the turns).
    const bool sideways = quarterTurns % 2 == 1;
    int x = clip.X, y = clip.Y;
    const int width = sideways ? clip.Height : clip.Width, height = sideways ? clip.Width : clip.Height;
    // Example, one turn, decoded 1920 x 1080: upright clip X 100, Y 200, 300 x 400 becomes x 200,
    // y 1080 - 100 - 300 = 680, 400 x 300 in the frame.
    if (quarterTurns == 1) x = clip.Y, y = decodedHeight - clip.X - clip.Width;
    if (quarterTurns == 2) x = decodedWidth - clip.X - clip.Width, y = decodedHeight - clip.Y - clip.Height;
    if (quarterTurns == 3) x = decodedWidth - clip.Y - clip.Height, y = clip.X;
    // The output's size turned back, so conversion and scaling run in the decoded orientation and
    // CopyTurned turns only at the end.
    const int outWidth = int(sideways ? out.Height : out.Width), outHeight = int(sideways ? out.Width : out.Height);
    // A rectangle outside the frame is EINVAL, not ENOTSUP, so GetScaledSourceFrame reports it as
    // a failure rather than falling back.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > frame.width || y + height > frame.height ||
        outWidth <= 0 || outHeight <= 0)
        return AVERROR(EINVAL);

    qvf::scale::YuvMatrix matrix;
    const int* table = sws_getCoefficients(FrameColourSpace(frame));
    // The coefficients are taken in sws_getCoefficients' order, so this path and the whole-frame
    // one use the same matrix.
    matrix.CrToRed = table[0], matrix.CbToBlue = table[1], matrix.CbToGreen = table[2], matrix.CrToGreen = table[3];
    matrix.FullRange = frame.color_range == AVCOL_RANGE_JPEG || (fullRangeFormat && frame.color_range != AVCOL_RANGE_MPEG);
    const qvf::scale::Yuv420Planes planes{frame.data[0],     frame.data[1],     frame.data[2], frame.linesize[0],
                                          frame.linesize[1], frame.linesize[2], frame.width,   frame.height};
    // The rectangle's picture is rebuilt only when its size changes; grabs of the same size reuse
    // it.
    if (clip_.Width != uint32_t(width) || clip_.Height != uint32_t(height)) clip_ = qvf::Picture(uint32_t(width), uint32_t(height));
    converter_.Convert(planes, matrix, x, y, width, height, clip_.Pixels.data(), size_t(width) * 3);

    // One packed 32-bit value per output pixel; the scaler's output stride is therefore outWidth *
    // 4 bytes.
    scaled_.resize(size_t(outWidth) * size_t(outHeight));
    scaler_.Scale(clip_.Pixels.data(), width, height, size_t(width) * 3, scaled_.data(), outWidth, outHeight,
                  size_t(outWidth) * 4);
    bgr_.resize(scaled_.size() * 3);
    // Bytes 0, 1 and 2 of each packed value become the pixel's three bytes in that order; the top
    // byte is dropped.
    for (size_t i = 0; i < scaled_.size(); ++i) {
        bgr_[3 * i] = uint8_t(scaled_[i]);
        bgr_[3 * i + 1] = uint8_t(scaled_[i] >> 8);
        bgr_[3 * i + 2] = uint8_t(scaled_[i] >> 16);
    }
    // bgr_ rows are unpadded, so the stride is exactly outWidth * 3.
    CopyTurned(bgr_.data(), outWidth * 3, outWidth, outHeight, quarterTurns, out);
    return 0;
}

// The probe's grabs: the frame shown at the time, converted whole or only its rectangle.

using namespace qvf::source;

bool FfmpegSourceProbe::GetSourceFrame(qvf::Picture& picture, double streamTime) {
    if (!open_) return Fail(kErrorFrameSize, kCodeUnexpected, "no video is open");
    // The picture must already be the upright video size with 3 bytes per pixel; nothing is
    // resized here.
    if (picture.Width != static_cast<uint32_t>(info_.VideoWidth) ||
        picture.Height != static_cast<uint32_t>(info_.VideoHeight) ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return Fail(kErrorFrameSize, kCodeInvalidArgument, "the picture is not the size of the video");
    // When positioning fails, no conversion is tried.
    if (!ShowFrameAt(streamTime)) return false;
    if (int result = ConvertCurrent(picture); result < 0) return Fail(kErrorFetchFrame, result);
    return true;
}

// What the rectangle converter does not take goes the long way, from the frame already decoded.
bool FfmpegSourceProbe::GetScaledSourceFrame(qvf::Picture& picture, const SourceRect& clip, double streamTime) {
    if (!open_) return Fail(kErrorFrameSize, kCodeUnexpected, "no video is open");
    const SourceRect cut = CutToPicture(clip, info_.VideoWidth, info_.VideoHeight);
    // Empty rectangles, empty pictures or mis-sized pixel buffers take the base class's path
    // before any decoding here.
    if (cut.Width == 0 || cut.Height == 0 || picture.Width == 0 || picture.Height == 0 ||
        picture.Pixels.size() != size_t(picture.Width) * picture.Height * 3)
        return SourceProbe::GetScaledSourceFrame(picture, clip, streamTime);
    if (!ShowFrameAt(streamTime)) return false;
    // The decoded size is the reported (upright) size turned back.
    const bool sideways = quarterTurns_ % 2 == 1;
    const int result = rectangle_.Convert(*current_.Frame, cut, quarterTurns_, sideways ? info_.VideoHeight : info_.VideoWidth,
                                          sideways ? info_.VideoWidth : info_.VideoHeight, picture);
    if (result == AVERROR(ENOTSUP)) return SourceProbe::GetScaledSourceFrame(picture, clip, streamTime);
    if (result < 0) return Fail(kErrorFetchFrame, result);
    return true;
}

int FfmpegSourceProbe::ConvertCurrent(qvf::Picture& picture) {
    const AVFrame& frame = *current_.Frame;
    // The decoded picture's size: the reported one turned back.
    const bool sideways = quarterTurns_ % 2 == 1;
    const int width = sideways ? info_.VideoHeight : info_.VideoWidth;
    const int height = sideways ? info_.VideoWidth : info_.VideoHeight;
    // sws_getCachedContext reuses or replaces the released context, and the result is owned again
    // by scale_.
    scale_.reset(sws_getCachedContext(scale_.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale_) return AVERROR(EINVAL);
    // Applied on every call, since a reused context may meet frames that state other colours.
    UseFrameColours(*scale_, frame);
    // Into a buffer with aligned, padded rows (the scaler may write whole vectors), then row by row.
    if (!scaled_) {
        // Rows are padded to 64 bytes: width 1918 gives 5754 bytes, aligned to 5760. One extra row
        // gives the scaler slack past the last row.
        scaledStride_ = FFALIGN(width * 3, 64);
        scaled_.reset(static_cast<uint8_t*>(av_malloc(size_t(scaledStride_) * (height + 1))));
        if (!scaled_) return AVERROR(ENOMEM);
    }
    uint8_t* destination[4] = {scaled_.get(), nullptr, nullptr, nullptr};
    int strides[4] = {scaledStride_, 0, 0, 0};
    // sws_scale returns the height of the slice it wrote; anything short of the full height is
    // treated as a failure.
    if (sws_scale(scale_.get(), frame.data, frame.linesize, 0, frame.height, destination, strides) != height)
        return AVERROR(EINVAL);
    CopyTurned(scaled_.get(), scaledStride_, width, height, quarterTurns_, picture);
    return 0;
}

}  // namespace platform::video
