#pragma once
// Encoding many index planes at once on several threads. Every plane is a block of its own and each
// thread has a match finder of its own, so the blocks are byte for byte what one call per plane gives;
// only the wall-clock time changes. Movie writers and size estimates encode whole runs of frames this way.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvf {

// One plane and where its block goes. BlockSize is filled in by EncodePlanes.
struct PlaneEncodeJob {
    const uint8_t* Input = nullptr;
    uint32_t Length = 0;
    uint8_t* Destination = nullptr;
    size_t Capacity = 0;
    uint32_t BlockSize = 0;
};

// Lz77Encode or WordLzEncode: input, input length, destination, destination capacity -> block size.
using PlaneEncoder = uint32_t (*)(const uint8_t*, uint32_t, uint8_t*, size_t);

// The threads EncodePlanes uses when asked for 0: one per processor (at least 1).
unsigned DefaultEncodeThreads();

// Encodes every job with `encode`, sharing the jobs out among up to `threads` threads, the calling one
// included (0: DefaultEncodeThreads()). Jobs are taken in order as threads become free. When an
// encoder throws (a destination too small, an input too long), the remaining jobs are skipped, every
// thread is joined and the first exception is rethrown; the jobs already done keep their blocks.
void EncodePlanes(PlaneEncoder encode, std::span<PlaneEncodeJob> jobs, unsigned threads = 0);

}  // namespace qvf
