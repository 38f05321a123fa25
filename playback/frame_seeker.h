// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Random access to a movie's pictures for the player's jumps and steps. Every frame keeps the pixels of its
// predecessors wherever its plane holds index 0, so the picture at a frame is rebuilt by decoding forward
// from a point whose picture is known: the start (all black), a frame that keeps no pixel, a picture kept
// from an earlier pass, or wherever the player's reader already stands.
//
// A thread of the seeker walks the movie once on a stream of its own: first the record heads (where each
// record lies and from which sample a play shows it), then every picture, noting the frames that keep no
// pixel and keeping the composed picture every `Spacing()` frames (at most `MaxKeptPictures` of them). A
// seek uses whatever the walk has published so far; the walk never blocks the player. Plain C++: no
// toolkit, no sound.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/movie_readers.h"
#include "container/qvf_header.h"

namespace qvf::playback {

struct FrameSeekerOptions {
    uint32_t MaxKeptPictures = 64;  // memory: Width x Height x 3 bytes each
    uint32_t MinSpacing = 16;       // frames between kept pictures, at least
    bool WalkPictures = true;       // false: heads only, done at once on the caller's thread (tests)
};

class FrameSeeker {
public:
    // Opens a stream of its own on the movie and starts the walk.
    FrameSeeker(const std::filesystem::path& path, const TQvfInfo& info, FrameSeekerOptions options = {});
    // Stops the walk and waits for its thread.
    ~FrameSeeker();
    FrameSeeker(const FrameSeeker&) = delete;
    FrameSeeker& operator=(const FrameSeeker&) = delete;

    // The frames a seek can reach: up to the first record that does not fit the file. Waits for the heads.
    uint32_t ReachableFrames();
    // The sample from which a play from the start shows frame `frame` (< ReachableFrames()): its stamp, or a
    // higher earlier stamp, since frames are shown in order.
    uint32_t ShownFrom(uint32_t frame);
    // The SampleStamp of frame `frame` (< ReachableFrames()).
    uint32_t Stamp(uint32_t frame);
    // How many frames a play from the start has shown once its clock reads `sample`.
    uint32_t FramesShownAt(uint64_t sample);

    // Puts `reader` (a reader of the same movie) where a play stands after `framesShown` frames (at most
    // ReachableFrames()): its picture is the one that play composed last (black for 0) and its next record is
    // frame `framesShown`, head not yet read. Returns the number of frames it decoded. A damaged record
    // throws ReadError like a play would. A target beyond the walk's progress and more than Spacing()
    // frames ahead of the reader waits for the walk to keep the picture before it.
    uint32_t Seek(VideoFrameReader& reader, uint32_t framesShown);

    // Frames whose pictures the walk has been through.
    uint32_t WalkedFrames() const { return walked_.load(std::memory_order_acquire); }
    // Whether frame `frame` (< WalkedFrames()) keeps no pixel of its predecessor.
    bool KeepsNoPixel(uint32_t frame) const;
    uint32_t Spacing() const { return spacing_; }
    // Waits until the walk has ended (the whole movie, or a record it could not read).
    void WaitForWalk();

private:
    void Walk();
    void WalkHeads();
    void WalkPictures();
    void WaitForHeads();

    const std::filesystem::path path_;
    const TQvfInfo info_;
    const FrameSeekerOptions options_;
    uint32_t spacing_ = 1;

    // Written by the walk before `headsDone_` is set under `mutex_`, read-only afterwards.
    std::vector<uint64_t> offsets_;
    uint64_t endOffset_ = 0;  // just after the last reachable record
    std::vector<uint32_t> stamps_;
    std::vector<uint32_t> shownFrom_;
    // Slot i is written before `walked_` passes i.
    std::vector<int32_t> lastKeyAtOrBefore_;  // -1: none
    std::vector<Picture> kept_;               // kept_[j]: the picture after frame (j + 1) * spacing_ - 1

    std::mutex mutex_;
    std::condition_variable headsReady_;  // the heads, each kept picture and the end of the walk
    bool headsDone_ = false;
    bool walkDone_ = false;
    std::atomic<uint32_t> walked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qvf::playback
