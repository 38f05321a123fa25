// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The encoding run that `qvf encode` and the settings window share: frame k of the job's range is the source
// frame shown at StartTimeSec + k / FPS, read by the probe at increasing times; it is clipped, area-scaled,
// brightened and quantised, its unchanged pixels keep the previous picture, and it is stored with the
// stamp k x SampleRate / FPS (rounded down). The sound of the same range goes beside it, silence when the
// source has none. The movie is written to a temporary file in the target folder, flushed to the disk and
// renamed at the end: a failure (a full disk, a movie that would pass 4 GiB, a rename refused) or a cancel
// leaves the target as it was and no temporary file. Memory stays bounded: only the clip rectangle of the
// source pictures is queued (for the display quantiser already scaled to the output size), within a byte
// budget, and the sound waits on the disk, not in memory.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "encode/encode_job.h"
#include "files/atomic_save.h"
#include "source/source_audio.h"
#include "source/source_probe.h"

namespace qvf::encode {

// Something the user should know that does not stop the run: a picture of the source the decoder rejected,
// left out with the picture before it standing in.
struct EncodeWarning {
    std::filesystem::path Source;
    double Time = 0;  // the picture's stream time, in seconds
    // The file stops reading cleanly at Time (cut short or damaged): the frames before it are all there.
    bool FileEnds = false;
    // "clip.mkv: the picture at 0:00:08.833 could not be decoded; the picture before it stands in", or
    // "clip.mp4: the file cannot be read past 0:00:08.029 (cut short or damaged); the movie ends there"
    std::string Text() const;
};

class EncodeObserver {
public:
    virtual ~EncodeObserver() = default;
    // After every frame: frames done of the range's total (and 0 of it when the run starts).
    virtual void ShowProgress(uint32_t done, uint32_t total) = 0;
    // Asked before every frame; true stops the run.
    virtual bool CancelRequested() = 0;
    // Told once for each damaged picture of the run.
    virtual void Warn(const EncodeWarning& warning) { (void)warning; }
};

enum class EncodeOutcome { Finished, Cancelled };

struct EncodeResult {
    EncodeOutcome Outcome = EncodeOutcome::Cancelled;
    std::filesystem::path Output;
    uint32_t Frames = 0;
    double Seconds = 0;          // the length of the movie's sound, which spans the range
    uint64_t Bytes = 0;          // the movie file's size
    bool SourceHasSound = false;
    uint64_t ChangedPixels = 0;  // pixels of all frames that did not keep the previous picture's
    uint64_t Pixels = 0;         // pixels of all frames
};

// Runs the job, which CheckJob has passed. `probe` is open on job.Source; `audio` is opened here. Throws
// EncodeError for a frame the probe cannot give ("clip.mp4: frame 12 at 0:00:00.400: Error ..."), sound that cannot
// be read ("clip.mp4: sound at 0:00:03.125: cannot read the file: ..."), or a movie that cannot be written; the
// target then stays as it was.
EncodeResult RunEncode(const EncodeJob& job, qvf::source::SourceProbe& probe,
                       qvf::source::SourceAudio& audio, EncodeObserver& observer);

// RunEncode in its two halves, for a caller that decides afterwards whether the movie replaces the target
// (the encode to a target size keeps the best of several). StartMovieSave makes the temporary file beside
// job.Output (beside the file a link there points to), which a fatal signal removes; EncodeInto writes the
// movie into it (Bytes: the temporary file's size) and leaves it uncommitted; CommitMovieSave puts it in
// place with the old movie's permission bits. Each throws EncodeError naming job.Output when the movie
// cannot be written; destroying an uncommitted save removes its file.
std::unique_ptr<qvf::files::AtomicSave> StartMovieSave(const EncodeJob& job);
EncodeResult EncodeInto(const EncodeJob& job, qvf::source::SourceProbe& probe, qvf::source::SourceAudio& audio,
                        EncodeObserver& observer, qvf::files::AtomicSave& save);
void CommitMovieSave(const EncodeJob& job, qvf::files::AtomicSave& save);

}  // namespace qvf::encode
