// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/video/frame_conversion.h"

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace platform::video {
namespace {

// The colour space the frame states, the SD one otherwise (as UseFrameColours picks it).
int FrameColourSpace(const AVFrame& frame) {
    const int space = frame.colorspace;
    return space < 1 || space > 10 || space == AVCOL_SPC_YCGCO ? AVCOL_SPC_BT470BG : space;
}

}  // namespace

void BufferFreer::operator()(uint8_t* buffer) const { av_free(buffer); }

void UseFrameColours(SwsContext& scale, const AVFrame& frame) {
    int* sourceTable = nullptr;
    int* destinationTable = nullptr;
    int sourceRange = 0, destinationRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(&scale, &sourceTable, &sourceRange, &destinationTable, &destinationRange, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    const int space = FrameColourSpace(frame);
    if (frame.color_range == AVCOL_RANGE_JPEG) sourceRange = 1;
    if (frame.color_range == AVCOL_RANGE_MPEG) sourceRange = 0;
    sws_setColorspaceDetails(&scale, sws_getCoefficients(space), sourceRange, destinationTable, destinationRange,
                             brightness, contrast, saturation);
}

void CopyTurned(const uint8_t* pixels, int stride, int width, int height, int quarterTurns, qvf::Picture& out) {
    if (quarterTurns == 0) {
        for (int y = 0; y < height; ++y)
            std::copy_n(pixels + size_t(y) * size_t(stride), size_t(width) * 3, out.Row(static_cast<uint32_t>(y)));
        return;
    }
    // Output pixel (x, y) comes from the pixel (sx, sy).
    for (uint32_t y = 0; y < out.Height; ++y) {
        uint8_t* row = out.Row(y);
        for (uint32_t x = 0; x < out.Width; ++x) {
            size_t sx = x, sy = y;
            if (quarterTurns == 1) sx = y, sy = size_t(height) - 1 - x;
            if (quarterTurns == 2) sx = size_t(width) - 1 - x, sy = size_t(height) - 1 - y;
            if (quarterTurns == 3) sx = size_t(width) - 1 - y, sy = x;
            std::copy_n(pixels + sy * size_t(stride) + sx * 3, 3, row + size_t(x) * 3);
        }
    }
}

int RectangleConverter::Convert(const AVFrame& frame, const qvf::source::SourceRect& clip, int quarterTurns,
                                int decodedWidth, int decodedHeight, qvf::Picture& out) {
    const bool fullRangeFormat = frame.format == AV_PIX_FMT_YUVJ420P;
    if ((frame.format != AV_PIX_FMT_YUV420P && !fullRangeFormat) || frame.width != decodedWidth ||
        frame.height != decodedHeight)
        return AVERROR(ENOTSUP);
    // The rectangle and the output in the frame's own orientation (see CopyTurned for the turns).
    const bool sideways = quarterTurns % 2 == 1;
    int x = clip.X, y = clip.Y;
    const int width = sideways ? clip.Height : clip.Width, height = sideways ? clip.Width : clip.Height;
    if (quarterTurns == 1) x = clip.Y, y = decodedHeight - clip.X - clip.Width;
    if (quarterTurns == 2) x = decodedWidth - clip.X - clip.Width, y = decodedHeight - clip.Y - clip.Height;
    if (quarterTurns == 3) x = decodedWidth - clip.Y - clip.Height, y = clip.X;
    const int outWidth = int(sideways ? out.Height : out.Width), outHeight = int(sideways ? out.Width : out.Height);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > frame.width || y + height > frame.height ||
        outWidth <= 0 || outHeight <= 0)
        return AVERROR(EINVAL);

    qvf::scale::YuvMatrix matrix;
    const int* table = sws_getCoefficients(FrameColourSpace(frame));
    matrix.CrToRed = table[0], matrix.CbToBlue = table[1], matrix.CbToGreen = table[2], matrix.CrToGreen = table[3];
    matrix.FullRange = frame.color_range == AVCOL_RANGE_JPEG || (fullRangeFormat && frame.color_range != AVCOL_RANGE_MPEG);
    const qvf::scale::Yuv420Planes planes{frame.data[0],     frame.data[1],     frame.data[2], frame.linesize[0],
                                          frame.linesize[1], frame.linesize[2], frame.width,   frame.height};
    if (clip_.Width != uint32_t(width) || clip_.Height != uint32_t(height)) clip_ = qvf::Picture(uint32_t(width), uint32_t(height));
    converter_.Convert(planes, matrix, x, y, width, height, clip_.Pixels.data(), size_t(width) * 3);

    scaled_.resize(size_t(outWidth) * size_t(outHeight));
    scaler_.Scale(clip_.Pixels.data(), width, height, size_t(width) * 3, scaled_.data(), outWidth, outHeight,
                  size_t(outWidth) * 4);
    bgr_.resize(scaled_.size() * 3);
    for (size_t i = 0; i < scaled_.size(); ++i) {
        bgr_[3 * i] = uint8_t(scaled_[i]);
        bgr_[3 * i + 1] = uint8_t(scaled_[i] >> 8);
        bgr_[3 * i + 2] = uint8_t(scaled_[i] >> 16);
    }
    CopyTurned(bgr_.data(), outWidth * 3, outWidth, outHeight, quarterTurns, out);
    return 0;
}

}  // namespace platform::video
