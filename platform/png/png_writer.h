#pragma once
// Turns 24-bit pictures into PNG files in memory: truecolour, 8 bits per channel, not interlaced, deflate
// level 1 (the fastest setting), so that thousands of frames can be written in one pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace platform {

class PngWriter {
public:
    PngWriter();
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes a picture of blue, green, red bytes per pixel, rows top to bottom and `stride` bytes apart.
    // The result stays valid until the next call. Throws std::runtime_error when the picture cannot be
    // encoded (a size of 0, or out of memory).
    std::span<const uint8_t> Encode(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride);

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;   // the encoder's working memory, kept from picture to picture
    std::vector<uint8_t> buffer_;  // sized for the largest encoding seen, reused from picture to picture
};

}  // namespace platform
