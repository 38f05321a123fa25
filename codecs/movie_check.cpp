#include "codecs/movie_check.h"

#include <string>

#include "codecs/movie_readers.h"
#include "container/read_error.h"

namespace qvf {

namespace {

class Checker {
public:
    Checker(const std::filesystem::path& file, const std::function<void(const MovieProblem&)>& report)
        : file_(file), report_(report) {}

    MovieCheckSummary Run() {
        uint32_t fileSize = 0;
        summary_.Magic = ReadQvfInfo(file_, info_, fileSize);
        if (summary_.Magic == 0) return summary_;
        CheckHeader();
        if (pictureSizeOk_) WalkFrames();
        WalkAudio();
        return summary_;
    }

private:
    void Report(MovieProblem::Part where, uint32_t index, uint64_t offset, std::string text) {
        ++summary_.Problems;
        report_(MovieProblem{where, index, offset, std::move(text)});
    }

    void CheckHeader() {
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
        if (info_.AudioFrameCount > 0 && info_.AudioFrameLength > kMaxAudioFrameLength) {
            Report(MovieProblem::Part::Header, 0, uint64_t(info_.AudioOffset) + 16,
                   "AudioFrameLength " + std::to_string(info_.AudioFrameLength) + " is more than the " +
                       std::to_string(kMaxAudioFrameLength) + " samples a player's block buffer holds");
        }
    }

    void WalkFrames() {
        try {
            VideoFrameReader reader(file_, info_);
            while (reader.HasNext()) {
                const uint32_t n = reader.NextIndex();
                const FrameRecordHead head = reader.ReadHead();
                const DecodeResult result = reader.ReadBodyAndCompose();
                ++summary_.FramesChecked;
                if (!result.ok()) {
                    Report(MovieProblem::Part::Frame, n, head.Offset,
                           "frame " + std::to_string(n) + ": " + DescribeDecodeStatus(result.status));
                }
            }
        } catch (const ReadError& e) {
            Report(MovieProblem::Part::Frame, summary_.FramesChecked, e.offset(), e.problem());
        }
    }

    void WalkAudio() {
        try {
            AudioBlockReader reader(file_, info_);
            while (reader.HasNext()) {
                const uint32_t i = reader.NextIndex();
                const DecodeResult result = reader.ReadNext();
                ++summary_.BlocksChecked;
                if (reader.block().size() > kMaxAudioBlockBytes) {
                    Report(MovieProblem::Part::AudioBlock, i, reader.BlockOffset(),
                           "audio block " + std::to_string(i) + ": " + std::to_string(reader.block().size()) +
                               " bytes, more than the " + std::to_string(kMaxAudioBlockBytes) +
                               " a player's block buffer holds");
                }
                if (!result.ok()) {
                    Report(MovieProblem::Part::AudioBlock, i, reader.BlockOffset(),
                           "audio block " + std::to_string(i) + ": " + DescribeDecodeStatus(result.status));
                }
            }
        } catch (const ReadError& e) {
            Report(MovieProblem::Part::AudioBlock, summary_.BlocksChecked, e.offset(), e.problem());
        }
    }

    const std::filesystem::path& file_;
    const std::function<void(const MovieProblem&)>& report_;
    TQvfInfo info_;
    MovieCheckSummary summary_;
    bool pictureSizeOk_ = true;
};

}  // namespace

MovieCheckSummary CheckMovie(const std::filesystem::path& file,
                             const std::function<void(const MovieProblem&)>& report) {
    return Checker(file, report).Run();
}

}  // namespace qvf
