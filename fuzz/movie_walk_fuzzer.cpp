// SPDX-License-Identifier: GPL-2.0-or-later
// A whole movie image: header, limits, then every frame record (head, body, decode, compose) and every audio
// block, the way the splitter and the player walk them.

#include <cstddef>
#include <cstdint>

#include "codecs/movie_readers.h"
#include "container/file_reader.h"
#include "container/qvf_header.h"
#include "container/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvf::TQvfInfo info;
    uint32_t fileSize = 0;
    try {
        qvf::FileReader header("fuzz.qvf", data, size);
        if (qvf::ReadQvfInfo(header, info, fileSize) == 0) return 0;
        qvf::CheckMovieLimits("fuzz.qvf", info, size);
    } catch (const qvf::ReadError&) {
        return 0;
    }
    try {
        qvf::VideoFrameReader video(qvf::FileReader("fuzz.qvf", data, size), info);
        while (video.HasNext()) {
            video.ReadHead();
            (void)video.ReadBodyAndCompose();
        }
    } catch (const qvf::ReadError&) {
    }
    try {
        qvf::AudioBlockReader audio(qvf::FileReader("fuzz.qvf", data, size), info);
        // Blocks of zero bytes decode to any length: keep a hostile AudioFrameLength from costing minutes.
        uint64_t budget = uint64_t(1) << 24;
        while (audio.HasNext() && budget >= audio.SamplesPerBlock()) {
            budget -= audio.SamplesPerBlock() + 1;
            (void)audio.ReadNext();
        }
    } catch (const qvf::ReadError&) {
    }
    return 0;
}
