#include "platform/png/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// Where libpng's output goes: a buffer sized once for the largest encoding of the picture, so the write
// callback never allocates (it runs inside libpng, where an exception must not pass).
struct Sink {
    uint8_t* data;
    size_t capacity;
    size_t used;
};

void AppendToSink(png_structp png, png_bytep bytes, size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (length > sink->capacity - sink->used) {
        png_error(png, "encoded picture larger than its buffer");
    }
    std::memcpy(sink->data + sink->used, bytes, length);
    sink->used += length;
}

void NoFlush(png_structp) {}

// libpng reports errors by a long jump back into EncodeRows; its messages are kept for the exception.
struct ErrorState {
    char message[160];
};

void OnError(png_structp png, png_const_charp message) {
    auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng and zlib allocate the same few buffers (deflate's window and hash chains, the row buffers) for every
// picture and free them at its end. Handing them back to the C heap each time makes it return the memory to
// the system and fault it in anew for the next picture, which costs more than the compression; the pool
// keeps the freed blocks for the next picture instead. It only ever holds the blocks of one picture.
class BlockPool {
public:
    ~BlockPool() {
        for (const Block& b : free_) std::free(b.Data);
    }

    void* Take(size_t size) {
        for (size_t i = 0; i < free_.size(); ++i) {
            if (free_[i].Size == size) {
                void* data = free_[i].Data;
                free_[i] = free_.back();
                free_.pop_back();
                sizes_.push_back({data, size});
                return data;
            }
        }
        void* data = std::malloc(size);
        if (data) sizes_.push_back({data, size});
        return data;
    }

    void Give(void* data) {
        if (!data) return;
        for (size_t i = 0; i < sizes_.size(); ++i) {
            if (sizes_[i].Data == data) {
                free_.push_back(sizes_[i]);
                sizes_[i] = sizes_.back();
                sizes_.pop_back();
                return;
            }
        }
        std::free(data);
    }

private:
    struct Block {
        void* Data;
        size_t Size;
    };
    std::vector<Block> sizes_;  // blocks in use
    std::vector<Block> free_;   // blocks kept for the next picture
};

png_voidp PoolAllocate(png_structp png, png_alloc_size_t size) {
    return static_cast<BlockPool*>(png_get_mem_ptr(png))->Take(size);
}

void PoolFree(png_structp png, png_voidp data) { static_cast<BlockPool*>(png_get_mem_ptr(png))->Give(data); }

// Only plain values live in this frame, so the long jump of an error skips no destructor.
bool EncodeRows(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride, Sink* sink, ErrorState* error,
                BlockPool* pool) {
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning, pool,
                                                PoolAllocate, PoolFree);
    if (!png) {
        std::snprintf(error->message, sizeof error->message, "cannot start the PNG encoder");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(error->message, sizeof error->message, "cannot start the PNG encoder");
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, AppendToSink, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    // No filter instead of libpng's per-row trial of all five, which costs more than deflate itself at
    // level 1. Pictures composed from a palette repeat exact pixel values, which deflate finds as they are;
    // measured on movie frames, filtering made the files larger, not smaller.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // Few large IDAT chunks: less chunk overhead and fewer calls into the sink.
    png_set_compression_buffer_size(png, 1u << 17);
    png_write_info(png, info);
    png_set_bgr(png);
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(bgr + size_t(y) * stride));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

struct PngWriter::Pool : BlockPool {};

PngWriter::PngWriter() : pool_(std::make_unique<Pool>()) {}
PngWriter::~PngWriter() = default;

std::span<const uint8_t> PngWriter::Encode(const uint8_t* bgr, uint32_t width, uint32_t height, size_t stride) {
    if (width == 0 || height == 0) throw std::runtime_error("cannot encode a picture with no pixels as PNG");
    // Filtered rows plus what deflate may add to data it cannot compress (less than 1/256 of it), the chunk
    // frames of IDAT chunks of 128 KiB, and the signature, header and end chunks.
    const size_t raw = size_t(height) * (1 + size_t(width) * 3);
    const size_t bound = raw + raw / 256 + (raw / (1u << 17) + 1) * 12 + 1024;
    if (buffer_.size() < bound) buffer_.resize(bound);
    Sink sink{buffer_.data(), buffer_.size(), 0};
    ErrorState error{};
    if (!EncodeRows(bgr, width, height, stride, &sink, &error, pool_.get())) {
        throw std::runtime_error(std::string("PNG encoding failed: ") + error.message);
    }
    return {buffer_.data(), sink.used};
}

}  // namespace platform
