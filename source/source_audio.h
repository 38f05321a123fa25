// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The sound of a source video as the encoder stores it: the first audio stream decoded and resampled to
// stereo, unsigned 8-bit samples (128 = silence, dithered when made 8-bit) at the movie's sample rate, on the
// video's time line: time 0 is the first video frame's presentation time, so sound and pictures stay in step
// when the streams start at different times.
//
// Reading is sequential from a start time. Where the stream has no sound (a file without audio, before its
// first sample, in a gap between its packets, after its end) the samples are silence. Packets that fail to
// decode are skipped, like a player does; only a file that cannot be opened or read on (other than at its
// end) is an error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qvf::source {

class SourceAudio {
public:
    virtual ~SourceAudio() = default;

    // Opens the file for sound at `sampleRate` Hz. False with ErrorText() set when it cannot be opened; a
    // file without an audio stream opens (HasAudio() false) and reads as silence.
    virtual bool Open(const std::filesystem::path& file, uint32_t sampleRate) = 0;
    virtual bool HasAudio() const = 0;
    // The next Read starts with the sample at this stream time (seconds).
    virtual bool Start(double streamTime) = 0;
    // The next n samples per channel. False with ErrorText() set when the file cannot be read on.
    virtual bool Read(uint8_t* left, uint8_t* right, size_t n) = 0;
    virtual const std::string& ErrorText() const = 0;
};

}  // namespace qvf::source
