// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Taking a QVF movie apart, the one run that the qvfsplit window and `qvf split` share: beside the input
// D/B.E it writes the info report (D/B_info.txt), the decoded sound (D/B_qvf.wav) and, in the folder
// D/B_qvf_png, every frame's data block as stored (B_nnnnnn.lzs) and its picture (B_nnnnnn.png).
//
// The run streams one audio block, one frame record and one picture at a time. Every 16 blocks and every 64
// frames it stops at a message point, where the program driving it shows its progress and may ask it to stop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "container/qvf_header.h"

namespace qvf {

constexpr uint32_t kSoundMessageInterval = 16;
constexpr uint32_t kFrameMessageInterval = 64;

struct SplitOutputs {
    std::filesystem::path InfoText;     // D/B_info.txt
    std::filesystem::path Wave;         // D/B_qvf.wav
    std::filesystem::path FrameFolder;  // D/B_qvf_png
    std::filesystem::path FramePrefix;  // D/B_qvf_png/B
};

// The outputs for an input D/B.E, where B is the name with only its last extension removed.
SplitOutputs SplitOutputsFor(const std::filesystem::path& input);

// FramePrefix_nnnnnn.<extension>: six digits at least, counted from 0.
std::filesystem::path FrameFileName(const SplitOutputs& outputs, uint32_t frame, std::string_view extension);

enum class SplitPass { Sound, Frames };

class SplitObserver {
public:
    virtual ~SplitObserver() = default;
    // A pass's progress: position 0 when it starts, the block or frame index at every message point, the
    // maximum when it ends.
    virtual void ShowPosition(SplitPass pass, uint32_t position, uint32_t maximum) = 0;
    // A message point, right after ShowPosition: a window processes its pending messages here.
    virtual void AtMessagePoint() {}
    // Asked right after every message point; true ends the pass there and skips what follows.
    virtual bool CancelRequested() = 0;
};

enum class SplitOutcome {
    NotQvf,     // not a QVF file: nothing was written
    Finished,   // every output was written
    Cancelled,  // stopped at a message point; what was written stays, the WAV file is complete
};

struct SplitResult {
    SplitOutcome Outcome = SplitOutcome::NotQvf;
    TQvfInfo Info;
    uint32_t BlocksWritten = 0;
    uint32_t FramesWritten = 0;
    // A header fault that the sound pass met and wrote through, as the window does: an AudioFrameLength
    // that the blocks contradict (the WAV file then holds silence or nothing). Text and file offset.
    std::optional<std::string> SoundProblem;
    uint64_t SoundProblemOffset = 0;
};

// Runs the whole split. Read failures of the input throw ReadError (file, offset, what), output failures
// WriteError (file, what); the outputs written up to that point stay, and a WAV file being written is
// finished with a header that matches the blocks it holds.
SplitResult RunSplit(const std::filesystem::path& input, SplitObserver& observer);

}  // namespace qvf
