// SPDX-License-Identifier: GPL-2.0-or-later
// The header reader, the limits check and the info report on an arbitrary file image.

#include <cstddef>
#include <cstdint>

#include "container/file_reader.h"
#include "container/info_report.h"
#include "container/qvf_header.h"
#include "container/read_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvf::FileReader in("fuzz.qvf", data, size);
    qvf::TQvfInfo info;
    uint32_t fileSize = 0;
    try {
        if (qvf::ReadQvfInfo(in, info, fileSize) == 0) return 0;
        (void)qvf::BuildQvfInfoText("fuzz.qvf", info, fileSize);
        qvf::CheckMovieLimits("fuzz.qvf", info, size);
    } catch (const qvf::ReadError&) {
    }
    return 0;
}
