// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback/frame_seeker.h"

#include <algorithm>
#include <cstring>

#include "container/read_error.h"

namespace qvf::playback {

FrameSeeker::FrameSeeker(const std::filesystem::path& path, const TQvfInfo& info, FrameSeekerOptions options)
    : path_(path), info_(info), options_(options) {
    const uint32_t kept = std::max<uint32_t>(1, options_.MaxKeptPictures);
    spacing_ = std::max<uint32_t>({1, options_.MinSpacing, (info_.FrameCount + kept - 1) / kept});
    if (!options_.WalkPictures) {
        WalkHeads();
        std::lock_guard lock(mutex_);
        walkDone_ = true;
        return;
    }
    thread_ = std::thread([this] { Walk(); });
}

FrameSeeker::~FrameSeeker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void FrameSeeker::Walk() {
    try {
        WalkHeads();
        WalkPictures();
    } catch (const std::exception&) {
        // Out of memory for the kept pictures, say: seeks then decode from what was published.
    }
    std::lock_guard lock(mutex_);
    headsDone_ = true;  // also when the heads could not be walked: nothing is reachable then
    walkDone_ = true;
    headsReady_.notify_all();
}

void FrameSeeker::WalkHeads() {
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> stamps, shownFrom;
    uint64_t end = uint64_t(info_.VideoOffset) + kVideoSectionHeaderSize;
    try {
        FileReader in(path_);
        const uint64_t size = in.size();
        uint64_t at = uint64_t(info_.VideoOffset) + kVideoSectionHeaderSize;
        uint32_t latest = 0;
        const size_t planeSize = size_t(info_.Width) * info_.Height;
        for (uint32_t i = 0; i < info_.FrameCount && !stop_; ++i) {
            in.Seek(at);
            const FrameRecordHead head = ReadFrameRecordHead(in, i);
            // A record whose length a play refuses, or that runs past the end of the file, ends what a seek
            // can reach; a play stops at the same record.
            CheckFrameRecordLength(in, info_.Magic, head, planeSize);
            if (uint64_t(head.RecordLength) > size - (at + 4)) break;
            const uint32_t stamp = head.SampleStamp;
            latest = i == 0 ? stamp : std::max(latest, stamp);
            offsets.push_back(at);
            stamps.push_back(stamp);
            shownFrom.push_back(latest);
            at += 4 + uint64_t(head.RecordLength);
            end = at;
        }
    } catch (const ReadError&) {
        // The file went away or shrank: what was read stays reachable.
    }
    std::lock_guard lock(mutex_);
    offsets_ = std::move(offsets);
    endOffset_ = end;
    stamps_ = std::move(stamps);
    shownFrom_ = std::move(shownFrom);
    lastKeyAtOrBefore_.assign(offsets_.size(), -1);
    kept_.resize(offsets_.size() / spacing_);
    headsDone_ = true;
    headsReady_.notify_all();
}

void FrameSeeker::WalkPictures() {
    const auto frames = uint32_t(offsets_.size());
    try {
        VideoFrameReader reader(path_, info_);
        int32_t lastKey = -1;
        for (uint32_t i = 0; i < frames && !stop_; ++i) {
            reader.ReadBodyAndCompose();
            const std::vector<uint8_t>& plane = reader.plane();
            if (std::memchr(plane.data(), 0, plane.size()) == nullptr) lastKey = int32_t(i);
            lastKeyAtOrBefore_[i] = lastKey;
            const bool keeps = (i + 1) % spacing_ == 0;
            if (keeps) kept_[(i + 1) / spacing_ - 1] = reader.picture();
            walked_.store(i + 1, std::memory_order_release);
            if (keeps) {
                std::lock_guard lock(mutex_);  // a seek may wait for this picture
                headsReady_.notify_all();
            }
        }
    } catch (const ReadError&) {
        // A damaged record ends the walk; seeks past it decode from the last point the walk published.
    }
}

void FrameSeeker::WaitForHeads() {
    std::unique_lock lock(mutex_);
    headsReady_.wait(lock, [this] { return headsDone_; });
}

void FrameSeeker::WaitForWalk() {
    std::unique_lock lock(mutex_);
    headsReady_.wait(lock, [this] { return walkDone_; });
}

uint32_t FrameSeeker::ReachableFrames() {
    WaitForHeads();
    return uint32_t(offsets_.size());
}

uint32_t FrameSeeker::ShownFrom(uint32_t frame) {
    WaitForHeads();
    return shownFrom_.at(frame);
}

uint32_t FrameSeeker::Stamp(uint32_t frame) {
    WaitForHeads();
    return stamps_.at(frame);
}

uint32_t FrameSeeker::FramesShownAt(uint64_t sample) {
    WaitForHeads();
    // Frame i is on screen once the clock reaches the highest stamp up to it; those values only grow.
    return uint32_t(std::upper_bound(shownFrom_.begin(), shownFrom_.end(), sample,
                                     [](uint64_t s, uint32_t from) { return s < uint64_t(from); }) -
                    shownFrom_.begin());
}

bool FrameSeeker::KeepsNoPixel(uint32_t frame) const {
    return frame < WalkedFrames() && lastKeyAtOrBefore_[frame] == int32_t(frame);
}

uint32_t FrameSeeker::Seek(VideoFrameReader& reader, uint32_t framesShown) {
    WaitForHeads();
    const uint32_t target = std::min<uint32_t>(framesShown, uint32_t(offsets_.size()));
    const auto offsetOf = [this](uint32_t frame) { return frame < offsets_.size() ? offsets_[frame] : endOffset_; };
    if (target == 0) {
        reader.SeekTo(0, uint64_t(info_.VideoOffset) + kVideoSectionHeaderSize, nullptr);
        return 0;
    }
    // A target the walk has not reached yet, far from the reader: waiting until the walk has kept the
    // picture at or before it costs no more than decoding from the start here, and does the work once.
    const uint32_t keptPoint = target - target % spacing_;
    const bool nearReader = reader.NextIndex() <= target && target - reader.NextIndex() < spacing_;
    if (thread_.joinable() && !nearReader && WalkedFrames() < keptPoint) {
        std::unique_lock lock(mutex_);
        headsReady_.wait(lock, [&] { return walkDone_ || WalkedFrames() >= keptPoint; });
    }
    // The latest point at or before the target from which decoding forward gives the target's picture.
    uint32_t from = 0;
    const Picture* picture = nullptr;
    const uint32_t walked = WalkedFrames();
    if (walked > 0) {
        const int32_t key = lastKeyAtOrBefore_[std::min(target, walked) - 1];
        if (key > 0) from = uint32_t(key);  // its picture does not depend on what it is composed over
    }
    const uint32_t keptIndex = std::min(target, walked) / spacing_;
    if (keptIndex > 0 && keptIndex * spacing_ > from) {
        from = keptIndex * spacing_;
        picture = &kept_[keptIndex - 1];
    }
    // The reader itself, when it stands between that point and the target (a step or a short jump forward).
    if (reader.NextIndex() >= from && reader.NextIndex() <= target) {
        from = reader.NextIndex();
    } else {
        reader.SeekTo(from, offsetOf(from), picture);
    }
    for (uint32_t i = from; i < target; ++i) reader.ReadBodyAndCompose();
    // Leave the reader at the target's record with its head unread, whichever way it got there.
    reader.SeekTo(target, offsetOf(target), &reader.picture());
    return target - from;
}

}  // namespace qvf::playback
