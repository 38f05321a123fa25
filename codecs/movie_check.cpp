// SPDX-License-Identifier: GPL-2.0-or-later
#include "codecs/movie_check.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codecs/movie_readers.h"
#include "container/read_error.h"

namespace qvf {

namespace {

// Runs the checks of one movie for CheckMovie and holds the header it reads, the running summary
// and the state carried from frame to frame. Run must do the header checks before the frame walk,
// because they decide whether the frames are walked at all.
class Checker {
public:
    // Both arguments are kept as references, so a Checker may not outlive them; CheckMovie meets
    // this by using a temporary.
    Checker(const std::filesystem::path& file, const std::function<void(const MovieProblem&)>& report)
        : file_(file), report_(report) {}

    MovieCheckSummary Run() {
        uint32_t fileSize = 0;
        // A magic of 0 means the file is not a QVF movie, so the summary is returned with every
        // count still 0.
        summary_.Magic = ReadQvfInfo(file_, info_, fileSize);
        if (summary_.Magic == 0) return summary_;
        CheckHeader();
        // With a picture size that cannot be composed, the frame reader would fail at the same
        // header field, so only CheckHeader's report stands for it; audio is walked either way.
        if (pictureSizeOk_) WalkFrames();
        WalkAudio();
        return summary_;
    }

private:
    // Every report passes through here, so Problems always equals the number of calls made to the
    // callback.
    void Report(MovieProblem::Part where, uint32_t index, uint64_t offset, std::string text) {
        ++summary_.Problems;
        report_(MovieProblem{where, index, offset, std::move(text)});
    }

    void CheckHeader() {
        // A zero SampleRate only matters when there is something to time, so an empty movie is not
        // blamed for it.
        const bool hasContent = info_.FrameCount > 0 || info_.AudioFrameCount > 0;
        if (info_.FrameCount > 0 && !IsComposablePictureSize(info_.Width, info_.Height)) {
            pictureSizeOk_ = false;
            Report(MovieProblem::Part::Header, 0, uint64_t(info_.VideoOffset) + 4,
                   "picture size " + std::to_string(info_.Width) + "x" + std::to_string(info_.Height) +
                       " (pictures are 256 pixels wide and 1 to 192 high); the frames were not checked");
        }
        if (hasContent && info_.SampleRate == 0) {
            Report(MovieProblem::Part::Header, 0, uint64_t(info_.VideoOffset) + 12,
                   "SampleRate 0: the movie has no time base");
        }
        // This is the player's limit; AudioBlockReader only refuses lengths above its own larger
        // readable limit, so blocks are still walked after this report.
        if (info_.AudioFrameCount > 0 && info_.AudioFrameLength > kMaxAudioFrameLength) {
            Report(MovieProblem::Part::Header, 0, uint64_t(info_.AudioOffset) + 16,
                   "AudioFrameLength " + std::to_string(info_.AudioFrameLength) + " is more than the " +
                       std::to_string(kMaxAudioFrameLength) + " samples a player's block buffer holds");
        }
    }

    void WalkFrames() {
        // For example, 256x192 gives 49152 bytes; a frame that writes fewer leaves the rest of the
        // plane holding the older picture.
        const uint64_t planeSize = uint64_t(info_.Width) * info_.Height;
        try {
            VideoFrameReader reader(file_, info_);
            while (reader.HasNext()) {
                // The index is taken before ReadBodyAndCompose, which advances the reader to the
                // next frame.
                const uint32_t n = reader.NextIndex();
                const FrameRecordHead head = reader.ReadHead();
                // The stamp is checked before the body is read, so a stamp problem is still
                // reported when reading the body then throws.
                CheckSampleStamp(head);
                const DecodeResult result = reader.ReadBodyAndCompose();
                ++summary_.FramesChecked;
                const std::string frame = "frame " + std::to_string(n) + ": ";
                // The block data starts past the 8 bytes of the record head and the body overhead
                // that depends on the format's magic.
                const uint64_t blockOffset = head.Offset + 8 + FrameBodyOverhead(info_.Magic);
                // At most one of these three problems is reported per frame, and a failed decode
                // comes first.
                if (!result.ok()) {
                    Report(MovieProblem::Part::Frame, n, head.Offset, frame + DescribeDecodeStatus(result.status));
                } else if (result.written < planeSize) {
                    Report(MovieProblem::Part::Frame, n, blockOffset,
                           frame + "the block declares " + std::to_string(result.written) + " bytes for a plane of " +
                               std::to_string(planeSize) + ": the rest of the picture keeps the previous one");
                } else if (const uint64_t extra = BytesBeyondPadding(reader.body().DataLength, result.consumed)) {
                    Report(MovieProblem::Part::Frame, n, blockOffset + Padded(result.consumed),
                           frame + std::to_string(extra) + LeftOverText("the block"));
                }
            }
            // The declared section length is compared only when the walk reached its end without a
            // ReadError.
            CheckSectionSize("VideoSize", 8, info_.VideoOffset, info_.VideoSize, reader.stream().position());
        } catch (const ReadError& e) {
            // A ReadError ends the walk of this section, and the index given is the count of
            // frames fully checked.
            Report(MovieProblem::Part::Frame, summary_.FramesChecked, e.offset(), e.problem());
        }
    }

    // A frame is due at its SampleStamp: stamps never go back, and with sound none lies after its end.
    void CheckSampleStamp(const FrameRecordHead& head) {
        const std::string frame = "frame " + std::to_string(head.FrameIndex) + ": SampleStamp " +
                                  std::to_string(head.SampleStamp);
        // For example, 100 blocks of 1470 samples end at 147000. Without sound this is 0, which
        // turns the end-of-sound check off.
        const uint64_t soundEnd = uint64_t(info_.AudioFrameLength) * info_.AudioFrameCount;
        // Frame 0 is not compared with the initial 0. Both cases report at head.Offset + 4, and
        // only one is reported per frame.
        if (head.FrameIndex > 0 && head.SampleStamp < previousStamp_) {
            Report(MovieProblem::Part::Frame, head.FrameIndex, head.Offset + 4,
                   frame + " is lower than frame " + std::to_string(head.FrameIndex - 1) + "'s " +
                       std::to_string(previousStamp_) + ": the frame would be shown out of turn");
        } else if (soundEnd > 0 && head.SampleStamp > soundEnd) {
            Report(MovieProblem::Part::Frame, head.FrameIndex, head.Offset + 4,
                   frame + " lies after the end of the sound at sample " + std::to_string(soundEnd));
        }
        // This is updated even after a problem, so each frame is compared only with the one just
        // before it.
        previousStamp_ = head.SampleStamp;
    }

    // The header's length of a section against the end of its last record, where the walk ended.
    void CheckSectionSize(const char* field, uint64_t fieldOffset, uint32_t sectionOffset, uint32_t declared,
                          uint64_t walkEnd) {
        // For example, a section at 1000 whose walk ended at 5000 takes 4000 bytes, whatever the
        // header declares.
        const uint64_t found = walkEnd - sectionOffset;
        if (declared == found) return;
        Report(MovieProblem::Part::Header, 0, fieldOffset,
               std::string(field) + " " + std::to_string(declared) + " does not match the " +
                   std::to_string(found) + " bytes the section's records take");
    }

    void WalkAudio() {
        // These are held back because, when every block runs short, the header's AudioFrameLength
        // is blamed once instead.
        std::vector<std::pair<uint32_t, uint64_t>> runShort;  // blocks whose bits ran out: index, offset
        AudioFrameLengthEvidence evidence;
        try {
            AudioBlockReader reader(file_, info_);
            while (reader.HasNext()) {
                const uint32_t i = reader.NextIndex();
                const DecodeResult result = reader.ReadNext();
                // This is copied on each pass so the counts so far survive a ReadError, since the
                // reader is gone once the try block is left.
                evidence = reader.evidence();
                ++summary_.BlocksChecked;
                const std::string block = "audio block " + std::to_string(i) + ": ";
                // The size limit is checked apart from the decode result, so one block can get two
                // reports.
                if (reader.block().size() > kMaxAudioBlockBytes) {
                    Report(MovieProblem::Part::AudioBlock, i, reader.BlockOffset(),
                           block + std::to_string(reader.block().size()) + " bytes, more than the " +
                               std::to_string(kMaxAudioBlockBytes) + " a player's block buffer holds");
                }
                if (result.status == DecodeStatus::InputEndedEarly) {
                    runShort.emplace_back(i, reader.BlockOffset());
                } else if (!result.ok()) {
                    Report(MovieProblem::Part::AudioBlock, i, reader.BlockOffset(),
                           block + DescribeDecodeStatus(result.status));
                } else if (info_.AudioFrameLength > 0) {
                    if (const uint64_t extra = BytesBeyondPadding(reader.block().size(), result.consumed)) {
                        // The 4 bytes of the block's byte count come before its data.
                        Report(MovieProblem::Part::AudioBlock, i, reader.BlockOffset() + 4 + Padded(result.consumed),
                               block + std::to_string(extra) + LeftOverText("its last sample"));
                    }
                }
            }
            CheckSectionSize("AudioSize", 24, info_.AudioOffset, info_.AudioSize, reader.stream().position());
        } catch (const ReadError& e) {
            Report(MovieProblem::Part::AudioBlock, summary_.BlocksChecked, e.offset(), e.problem());
        }
        // A length that no block holds is the header's fault, not each block's.
        if (auto problem = AudioFrameLengthProblem(info_.AudioFrameLength, evidence)) {
            Report(MovieProblem::Part::Header, 0, uint64_t(info_.AudioOffset) + 16, *problem);
            return;
        }
        // These come only when the header was not blamed, after all the other audio reports.
        for (const auto& [i, offset] : runShort) {
            Report(MovieProblem::Part::AudioBlock, i, offset,
                   "audio block " + std::to_string(i) + ": its bits run out before its " +
                       std::to_string(info_.AudioFrameLength) + " samples");
        }
    }

    // The bytes a block's decoder used, with the padding to a multiple of 4 that encoders add.
    static uint64_t Padded(uint64_t consumed) { return (consumed + 3) / 4 * 4; }
    // Bytes of a block beyond its padded end (they start at that end).
    static uint64_t BytesBeyondPadding(uint64_t length, uint64_t consumed) {
        // For example, consuming 5 pads to 8, so a 12-byte block has 4 bytes beyond padding, while
        // an 8-byte block has none.
        return length > Padded(consumed) ? length - Padded(consumed) : 0;
    }
    static std::string LeftOverText(const std::string& after) {
        return " bytes left over after " + after + ", beyond padding to a multiple of 4";
    }

    const std::filesystem::path& file_;
    const std::function<void(const MovieProblem&)>& report_;
    TQvfInfo info_;
    MovieCheckSummary summary_;
    // This is set by CheckHeader and read by Run before WalkFrames.
    bool pictureSizeOk_ = true;
    uint32_t previousStamp_ = 0;
};

}  // namespace

// The temporary Checker lives until Run returns, so its references to file and report stay valid.
MovieCheckSummary CheckMovie(const std::filesystem::path& file,
                             const std::function<void(const MovieProblem&)>& report) {
    return Checker(file, report).Run();
}

}  // namespace qvf
