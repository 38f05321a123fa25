// SPDX-License-Identifier: GPL-2.0-or-later
#include "split/split_job.h"

#include <cstdio>
#include <string>

#include "codecs/movie_readers.h"
#include "container/info_report.h"
#include "container/read_error.h"
#include "split/output_file.h"
#include "split/png_pipeline.h"
#include "split/wav_file.h"

namespace qvf {

namespace {

std::filesystem::path WithSuffix(const std::filesystem::path& folder, const std::filesystem::path& base,
                                 std::string_view suffix) {
    std::filesystem::path name = base;
    name += suffix;
    return folder / name;
}

// One pass over `count` blocks or frames: `step` handles each one, and every `interval` of them there is a
// message point, where the program shows the position, processes its messages and may ask to stop. The bar
// ends full either way. Returns false when the pass was cancelled.
template <class Step>
bool RunPass(SplitObserver& observer, SplitPass pass, uint32_t count, uint32_t interval, Step step) {
    observer.ShowPosition(pass, 0, count);
    bool cancelled = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (i % interval == 0) {
            observer.ShowPosition(pass, i, count);
            observer.AtMessagePoint();
            if (observer.CancelRequested()) {
                cancelled = true;
                break;
            }
        }
        step(i);
    }
    observer.ShowPosition(pass, count, count);
    return !cancelled;
}

// The sound pass; returns false when it was cancelled.
bool ExtractAudio(const std::filesystem::path& input, const TQvfInfo& info, const std::filesystem::path& wave,
                  SplitObserver& observer, uint32_t& blocksWritten, AudioFrameLengthEvidence& evidence) {
    // A RIFF file cannot describe more data than its 32-bit sizes hold; a header asking for more is damaged.
    const uint64_t dataBytes = 2ull * info.AudioFrameLength * info.AudioFrameCount;
    if (dataBytes > kMaxWavDataBytes) {
        throw ReadError(input, uint64_t(info.AudioOffset) + 16,
                        "the sound of " + std::to_string(info.AudioFrameCount) + " blocks of " +
                            std::to_string(info.AudioFrameLength) +
                            " samples is more than a WAV file can hold (4 GiB)");
    }
    AudioBlockReader reader(input, info);
    WavWriter wav(wave, info.SampleRate);
    const bool finished =
        RunPass(observer, SplitPass::Sound, info.AudioFrameCount, kSoundMessageInterval, [&](uint32_t i) {
            reader.ReadNext();
            wav.Append(reader.left().data(), reader.right().data(), info.AudioFrameLength);
            blocksWritten = i + 1;
        });
    evidence = reader.evidence();
    wav.Finish();
    return finished;
}

// The frame data block indexes a plane of 256 bytes per row; only such pictures can be composed.
void CheckPictureSize(const std::filesystem::path& input, const TQvfInfo& info) {
    if (info.FrameCount == 0) return;
    if (!IsComposablePictureSize(info.Width, info.Height)) {
        throw ReadError(input, uint64_t(info.VideoOffset) + 4,
                        "the pictures are " + std::to_string(info.Width) + "x" + std::to_string(info.Height) +
                            " pixels; only pictures 256 pixels wide and 1 to 192 high can be split");
    }
}

// The frame pass; returns false when it was cancelled. Pictures are encoded ahead and the files written on
// worker threads, frame by frame in order, each frame's .lzs file before its .png file.
bool ExtractFrames(const std::filesystem::path& input, const TQvfInfo& info, const SplitOutputs& outputs,
                   SplitObserver& observer, uint32_t& framesWritten) {
    CheckPictureSize(input, info);
    VideoFrameReader reader(input, info);
    const unsigned workers = PngPipeline::DefaultWorkers();
    PngPipeline pipeline(workers, 2 * size_t(workers) + 2,
                         [&](uint32_t frame, std::span<const uint8_t> block, std::span<const uint8_t> png) {
                             WriteWholeFile(FrameFileName(outputs, frame, "lzs"), block);
                             WriteWholeFile(FrameFileName(outputs, frame, "png"), png);
                         });
    const auto finish = [&] {
        try {
            pipeline.Finish();
        } catch (...) {
            framesWritten = pipeline.FramesWritten();
            throw;
        }
        framesWritten = pipeline.FramesWritten();
    };

    const bool finished =
        RunPass(observer, SplitPass::Frames, info.FrameCount, kFrameMessageInterval, [&](uint32_t n) {
            try {
                reader.ReadBodyAndCompose();
            } catch (...) {
                // The frames before the damaged one are written, as they would be without the workers.
                finish();
                throw;
            }
            const FrameRecordBody& body = reader.body();
            pipeline.Submit(n, {body.Data.data(), body.DataLength}, reader.picture());
        });
    finish();
    return finished;
}

}  // namespace

SplitOutputs SplitOutputsFor(const std::filesystem::path& input) {
    const std::filesystem::path folder = input.parent_path();
    const std::filesystem::path base = input.stem();
    SplitOutputs outputs;
    outputs.InfoText = WithSuffix(folder, base, "_info.txt");
    outputs.Wave = WithSuffix(folder, base, "_qvf.wav");
    outputs.FrameFolder = WithSuffix(folder, base, "_qvf_png");
    outputs.FramePrefix = outputs.FrameFolder / base;
    return outputs;
}

std::filesystem::path FrameFileName(const SplitOutputs& outputs, uint32_t frame, std::string_view extension) {
    char number[16];
    std::snprintf(number, sizeof number, "_%06u.", unsigned(frame));
    std::filesystem::path name = outputs.FramePrefix;
    name += number;
    name += extension;
    return name;
}

SplitResult RunSplit(const std::filesystem::path& input, SplitObserver& observer) {
    SplitResult result;
    uint32_t fileSize = 0;
    if (ReadQvfInfo(input, result.Info, fileSize) == 0) return result;
    const TQvfInfo& info = result.Info;

    const SplitOutputs outputs = SplitOutputsFor(input);
    const std::string report = BuildQvfInfoText(input, info, fileSize);
    WriteWholeFile(outputs.InfoText, {reinterpret_cast<const uint8_t*>(report.data()), report.size()});
    CreateFolder(outputs.FrameFolder);

    result.Outcome = SplitOutcome::Cancelled;
    if (observer.CancelRequested()) return result;
    AudioFrameLengthEvidence evidence;
    if (!ExtractAudio(input, info, outputs.Wave, observer, result.BlocksWritten, evidence)) return result;
    result.SoundProblem = AudioFrameLengthProblem(info.AudioFrameLength, evidence);
    result.SoundProblemOffset = uint64_t(info.AudioOffset) + 16;
    if (observer.CancelRequested()) return result;
    if (!ExtractFrames(input, info, outputs, observer, result.FramesWritten)) return result;
    result.Outcome = SplitOutcome::Finished;
    return result;
}

}  // namespace qvf
