// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Checking a whole movie: the header against what the readers can take, then every frame record and every
// audio block walked and decoded as a player would, each problem reported with the frame or block it is
// in and its file offset. Used by `qvf check`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qvf {

struct MovieProblem {
    enum class Part { Header, Frame, AudioBlock };
    Part Where = Part::Header;
    uint32_t Index = 0;    // frame or block number, from 0
    uint64_t Offset = 0;   // file offset of the record (or header field) at fault
    std::string Text;      // what is wrong, naming the frame or block
};

struct MovieCheckSummary {
    uint32_t Magic = 0;          // 0: not a QVF file, nothing was checked
    uint32_t FramesChecked = 0;  // records read and decoded
    uint32_t BlocksChecked = 0;
    uint32_t Problems = 0;
};

// Walks the whole file and calls `report` for each problem. A problem that leaves the next record's place
// unknown (a bad length, the end of the file) ends the walk of its section. Throws ReadError only when the
// file cannot be opened or its header cannot be read.
MovieCheckSummary CheckMovie(const std::filesystem::path& file, const std::function<void(const MovieProblem&)>& report);

}  // namespace qvf
