// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/video_probe/ffmpeg_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"

namespace platform::video::test {
namespace {

// One source movie and what it must decode to. FrameCount is both the cap passed to -frames:v and
// the number of frames the CLI must decode back from the file; MakeMovie throws when these differ.
struct Recipe {
    std::string FileName;
    std::string Arguments;  // between the inputs and the output file
    int32_t Width, Height;
    // The rate is RateNumerator / RateDenominator frames a second, kept as a fraction so testsrc2
    // gets it exactly; ExpectedFrameRate is the decimal the probe must report instead.
    int RateNumerator, RateDenominator;
    int64_t FrameCount;
    double ExpectedFrameRate;
    std::string ExtraInput;  // an input before the picture source (the audio of "audio_first_mkv")
};

// Containers that stamp frames in whole milliseconds, rounded to the nearest, at the rates whose frames are
// no whole number of milliseconds long; about two seconds each.
void AddMillisecondStampedMovies(std::map<std::string, Recipe>& recipes) {
    struct Container {
        const char* name;
        const char* extension;
        const char* arguments;
    };
    // Each entry is a recipe-name part, the file extension and the encoder arguments; all use a
    // GOP of 24 frames.
    static constexpr Container kContainers[] = {
        {"mkv", "mkv", "-c:v libx264 -bf 2 -g 24 -preset veryfast"},
        {"webm", "webm", "-c:v libvpx -g 24 -b:v 300k"},
        {"flv", "flv", "-c:v flv1 -g 24 -q:v 4"},
        {"wmv", "wmv", "-c:v wmv2 -g 24 -q:v 4"},
    };
    struct Rate {
        const char* name;
        int numerator, denominator;
        double expected;
    };
    // Each rate has a name suffix, the exact fraction handed to testsrc2, and the rounded decimal
    // the probe must report.
    static constexpr Rate kRates[] = {
        {"30", 30, 1, 30}, {"29_97", 30000, 1001, 29.97}, {"23_976", 24000, 1001, 23.976}, {"59_94", 60000, 1001, 59.94}};
    // Four containers times four rates make sixteen recipes, named as "ms_flv_29_97".
    for (const Container& c : kContainers) {
        for (const Rate& r : kRates) {
            const std::string name = std::string("ms_") + c.name + "_" + r.name;
            // Integer division truncates before the subtraction: 30000/1001 gives 60000/1001 = 59,
            // so 58 frames; 30/1 gives 59, 24000/1001 gives 46 and 60000/1001 gives 118.
            const int64_t frames = int64_t(2 * r.numerator / r.denominator) - 1;  // an odd count, as from a cut
            // Every movie here is 64 x 48 with no extra input; operator[] would replace a recipe
            // of the same name, but the "ms_" names match none of the listed ones.
            recipes[name] = {name + "." + c.extension, c.arguments, 64, 48, r.numerator, r.denominator, frames,
                             r.expected, ""};
        }
    }
}

// The table is built once, on the first call, as a function-local static; the lambda fills the
// listed recipes and then adds the generated ones.
const std::map<std::string, Recipe>& Recipes() {
    static const std::map<std::string, Recipe> recipes = [] {
        std::map<std::string, Recipe> recipes = {
        {"mpeg4_avi_bframes", {"mpeg4_bframes.avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 4", 160, 120, 25, 1, 100, 25, ""}},
        // A program stream starts about half a second late; one GOP of 250 and the start of the next.
        {"mpeg1_ps_gop250", {"mpeg1_gop250.mpg", "-c:v mpeg1video -bf 2 -g 250 -q:v 4 -f mpeg", 160, 120, 25, 1, 300, 25, ""}},
        {"wmv8_asf", {"wmv8.wmv", "-c:v wmv2 -g 25 -q:v 4", 160, 120, 25, 1, 75, 25, ""}},
        // 426 pixels of 3 bytes: a row is not a multiple of 4 bytes.
        {"flv_426", {"sorenson_426.flv", "-c:v flv1 -g 25 -q:v 4", 426, 240, 25, 1, 75, 25, ""}},
        {"h264_mp4", {"h264.mp4", "-c:v libx264 -bf 3 -g 30 -preset veryfast", 160, 120, 25, 1, 100, 25, ""}},
        {"h264_mkv", {"h264.mkv", "-c:v libx264 -bf 3 -g 30 -preset veryfast", 160, 120, 25, 1, 100, 25, ""}},
        // Frames 0 to 39, then a pause of two seconds, then frames 40 to 59; B-frames that nothing refers to
        // in a fixed order, so frame 39, the last before the pause, is one of them.
        {"h264_pause_mkv",
         {"h264_pause.mkv",
          "-vf setpts=(N+50*floor(N/40))/25/TB -fps_mode passthrough -c:v libx264 -bf 3 -g 250 "
          "-x264-params b-adapt=0:b-pyramid=none -preset veryfast",
          64, 48, 25, 1, 60, 25, ""}},
        {"audio_first_mkv",
         {"audio_first.mkv", "-map 0:a -map 1:v -c:a pcm_s16le -c:v mpeg4 -q:v 4 -shortest", 96, 64, 25, 1, 50, 25,
          "-f lavfi -i sine=duration=2"}},
        {"rate_29_97", {"rate_29_97.mp4", "-c:v libx264 -preset veryfast", 64, 48, 30000, 1001, 30, 29.97, ""}},
        {"rate_30", {"rate_30.mp4", "-c:v libx264 -preset veryfast", 64, 48, 30, 1, 30, 30, ""}},
        {"rate_25", {"rate_25.mp4", "-c:v libx264 -preset veryfast", 64, 48, 25, 1, 25, 25, ""}},
        {"rate_24", {"rate_24.mp4", "-c:v libx264 -preset veryfast", 64, 48, 24, 1, 24, 24, ""}},
        // 1/120 s is 83333 units of 100 ns, outside every snapping window.
        {"rate_120", {"rate_120.mp4", "-c:v libx264 -preset veryfast", 64, 48, 120, 1, 60, 10000000.0 / 83333, ""}},
        {"rate_0_5", {"rate_0_5.mp4", "-c:v libx264 -preset veryfast", 64, 48, 1, 2, 4, 0.5, ""}},
        };
        AddMillisecondStampedMovies(recipes);
        return recipes;
    }();
    return recipes;
}

// One temporary folder for the whole process, made on first use; made movies, raw decodes and the
// PathOf files all go there.
qvf::test::TempDir& TheFolder() {
    static qvf::test::TempDir folder;
    return folder;
}

// MakeMovie keeps one of these per recipe name, so Get and ReferenceFrames hand out references
// into the same object.
struct Made {
    SourceMovie Movie;
    std::vector<qvf::Picture> Frames;
};

// The CLI decodes the first video stream to raw bgr24 with passthrough timing, so no frame is
// dropped or repeated. The stream is then cut into consecutive pictures of Pixels.size() bytes
// each, in decode order.
std::vector<qvf::Picture> DecodeInOrder(const SourceMovie& movie) {
    // The name follows the movie's file name, so decodes of different movies never share a raw
    // file.
    const auto raw = TheFolder() / (movie.Path.filename().string() + ".bgr");
    RunFfmpeg("-i", {movie.Path.string()},
              "-map 0:v:0 -fps_mode passthrough -sws_flags bilinear+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt bgr24",
              raw);
    std::ifstream in(raw, std::ios::binary);
    std::vector<qvf::Picture> frames;
    for (;;) {
        qvf::Picture picture(movie.Width, movie.Height);
        // The read fails once fewer bytes remain than a whole picture; that partial picture is
        // discarded and the loop ends.
        if (!in.read(reinterpret_cast<char*>(picture.Pixels.data()), std::streamsize(picture.Pixels.size()))) break;
        frames.push_back(std::move(picture));
    }
    std::filesystem::remove(raw);
    return frames;
}

}  // namespace

int64_t SourceMovie::FrameShownAt(double time) const {
    // The 1e-6 frame nudge keeps a time computed as k * den / num that lands a hair below k on
    // frame k. At 30000/1001, time 1.0 gives 29.97, so frame 29.
    const double position = std::floor(time * RateNumerator / RateDenominator + 1e-6);
    // The negated test also sends NaN to frame 0, along with zero and negative times.
    if (!(position > 0)) return 0;
    // Times past the end clamp to the last frame: with 59 frames at 30/1, time 5 gives 150 and
    // returns 58.
    return position >= double(FrameCount - 1) ? FrameCount - 1 : static_cast<int64_t>(position);
}

// Only `inputs` and `options` are split on whitespace, so neither can carry a word containing a
// space; input files and the output path are passed whole.
void RunFfmpeg(const std::string& inputs, const std::vector<std::string>& inputFiles, const std::string& options,
               const std::filesystem::path& output) {
    std::vector<std::string> arguments;
    const auto addWords = [&](const std::string& words) {
        std::istringstream in(words);
        for (std::string word; in >> word;) arguments.push_back(word);
    };
    addWords(inputs);
    for (const std::string& file : inputFiles) arguments.push_back(file);
    addWords(options);
    arguments.push_back(output.string());
    // A nonzero result becomes an exception that names the output file.
    if (qvf::test::RunFfmpeg(arguments) != 0)
        throw std::runtime_error("ffmpeg failed making " + output.string());
}

const std::filesystem::path& FfmpegSources::Folder() { return TheFolder().path(); }

// This is a per-name cache. An unknown name makes Recipes().at throw. When ffmpeg fails or the
// frame count is wrong, the exception leaves before emplace, so nothing is cached and the next
// call tries again. Entries are never erased, so the returned references stay valid.
static Made& MakeMovie(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Made>> made;
    auto found = made.find(name);
    if (found != made.end()) return *found->second;
    const Recipe& recipe = Recipes().at(name);
    auto result = std::make_unique<Made>();
    SourceMovie& movie = result->Movie;
    movie.Path = TheFolder() / recipe.FileName;
    movie.Width = recipe.Width;
    movie.Height = recipe.Height;
    movie.RateNumerator = recipe.RateNumerator;
    movie.RateDenominator = recipe.RateDenominator;
    movie.FrameCount = recipe.FrameCount;
    movie.ExpectedFrameRate = recipe.ExpectedFrameRate;
    // Example: rate_0_5 has 4 frames at 1/2, so the duration is 8 seconds, written by
    // std::to_string as "8.000000".
    const std::string source = "-f lavfi -i testsrc2=size=" + std::to_string(recipe.Width) + "x" +
                               std::to_string(recipe.Height) + ":rate=" + std::to_string(recipe.RateNumerator) + "/" +
                               std::to_string(recipe.RateDenominator) + ":duration=" +
                               std::to_string(double(recipe.FrameCount) * recipe.RateDenominator / recipe.RateNumerator);
    // ExtraInput comes first, so it is input 0 and testsrc2 is input 1, matching "-map 0:a -map
    // 1:v" in audio_first_mkv. When ExtraInput is empty, the leading space vanishes in the word
    // split. -frames:v caps the output even if the rounded duration would yield one frame more.
    RunFfmpeg(recipe.ExtraInput + " " + source, {}, "-frames:v " + std::to_string(recipe.FrameCount) + " " + recipe.Arguments,
              movie.Path);
    result->Frames = DecodeInOrder(movie);
    if (static_cast<int64_t>(result->Frames.size()) != movie.FrameCount)
        throw std::runtime_error(name + ": the CLI decoded " + std::to_string(result->Frames.size()) + " frames");
    // The movie is stored only after it has been made and checked.
    return *made.emplace(name, std::move(result)).first->second;
}

// Either this call or ReferenceFrames, whichever comes first, makes and decodes the movie.
const SourceMovie& FfmpegSources::Get(const std::string& name) { return MakeMovie(name).Movie; }

const std::vector<qvf::Picture>& FfmpegSources::ReferenceFrames(const std::string& name) {
    return MakeMovie(name).Frames;
}

// An existing file is returned untouched, so each file is made once. "missing" is never created.
// An unknown name throws.
std::filesystem::path FfmpegSources::PathOf(const std::string& name) {
    const auto path = TheFolder() / name;
    if (std::filesystem::exists(path) || name == "missing") return path;
    if (name == "audio_only") {
        RunFfmpeg("-f lavfi -i sine=duration=1", {}, "-f wav", path);
    } else if (name == "audio_with_cover") {
        // A song with its cover: the picture is a video stream marked as attached, not a video.
        RunFfmpeg("-f lavfi -i sine=duration=1 -f lavfi -i testsrc2=size=64x48:duration=0.04", {},
                  "-map 0:a -map 1:v -c:v png -disposition:v:0 attached_pic -c:a libmp3lame -f mp3", path);
    } else if (name == "unknown_rate") {
        // One frame and no header that states a rate: FFmpeg knows no average frame rate.
        RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=25", {}, "-frames:v 1 -c:v flv1 -flvflags no_metadata -f flv", path);
    } else if (name == "random_bytes") {
        // The fixed seed gives the same 4096 bytes on every run; each 32-bit draw is truncated to
        // a char.
        std::mt19937 random(7);
        std::string bytes(4096, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary) << bytes;
    } else if (name == "too_wide") {
        // A stated picture of 20000 x 8 pixels: within FFmpeg's own limits, wider than any we accept.
        std::ofstream out(path, std::ios::binary);
        // A YUV4MPEG2 header, then one 4:2:0 frame: 20000 x 8 luma bytes plus two quarter-size
        // chroma planes, 240000 bytes in all, each the same value.
        out << "YUV4MPEG2 W20000 H8 F25:1 Ip A1:1 C420jpeg\nFRAME\n" << std::string(20000 * 8 * 3 / 2, '\x10');
    } else if (name == "huge_avi" || name == "negative_avi") {
        // An AVI whose headers state 65535 x 65535 or -64 x -48 pixels: the decoder refuses to open.
        const auto made = TheFolder() / (name + ".made.avi");
        // Five 64 x 48 huffyuv frames make a real AVI whose headers are then patched; this
        // intermediate file stays in the folder.
        RunFfmpeg("-f lavfi -i testsrc2=size=64x48:rate=25", {}, "-frames:v 5 -c:v huffyuv", made);
        std::ifstream in(made, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Width first, then height.
        const int32_t side[2] = {name == "huge_avi" ? 65535 : -64, name == "huge_avi" ? 65535 : -48};
        // Only the first "strf" and "avih" chunk ids are found, which here belong to the single
        // video stream and the main header.
        const size_t format = bytes.find("strf");
        const size_t main = bytes.find("avih");
        if (format == std::string::npos || main == std::string::npos) throw std::runtime_error("no AVI headers");
        for (int i = 0; i < 2; ++i) {
            for (int b = 0; b < 4; ++b) {
                // Each value is written little-endian, with byte b taking bits 8b to 8b+7, so -64
                // becomes 0xFFFFFFC0. strf + 12 skips the chunk id, the chunk size and the bitmap
                // header's own size to reach its width and height. avih + 8 + 32 skips the id, the
                // size and eight 4-byte fields to reach dwWidth and dwHeight.
                bytes[format + 12 + 4 * size_t(i) + size_t(b)] = char(uint32_t(side[i]) >> (8 * b));
                bytes[main + 8 + 32 + 4 * size_t(i) + size_t(b)] = char(uint32_t(side[i]) >> (8 * b));
            }
        }
        std::ofstream(path, std::ios::binary) << bytes;
    } else {
        throw std::runtime_error("no such test file: " + name);
    }
    return path;
}

std::vector<std::string> FfmpegSources::GrabbedNames() {
    // A fixed list of six recipe names.
    return {"mpeg4_avi_bframes", "mpeg1_ps_gop250", "wmv8_asf", "flv_426", "h264_mp4", "h264_mkv"};
}

std::vector<std::string> FfmpegSources::MillisecondStampedNames() {
    std::vector<std::string> names;
    // rfind at position 0 tests for the "ms_" prefix. The map is ordered, so names come out
    // sorted: the flv ones first, the wmv ones last.
    for (const auto& [name, recipe] : Recipes())
        if (name.rfind("ms_", 0) == 0) names.push_back(name);
    return names;
}

std::vector<std::string> FfmpegSources::RateNames() {
    // A fixed list of six recipe names.
    return {"rate_29_97", "rate_30", "rate_25", "rate_24", "rate_120", "rate_0_5"};
}

}  // namespace platform::video::test
