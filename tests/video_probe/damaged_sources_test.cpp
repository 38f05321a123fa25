// SPDX-License-Identifier: GPL-2.0-or-later
// Damaged, cut, re-indexed and fragmented sources, made at test time by the ffmpeg CLI and byte edits that
// are the same every run. For each, the stream the probe reports is the one ffprobe reads in one pass over
// the file (the time from its first packet to the end of its last), whether or not the container's index
// was used; no command crashes on it; and `qvf encode` writes a frame for every frame FFmpeg decodes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "container/qvf_header.h"
#include "source/source_probe.h"
#include "tests/support/cli_run.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/video_probe/ffmpeg_sources.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace platform::video {
namespace {

constexpr int kFrames = 75;  // three seconds at 25 frames a second, a keyframe a second
constexpr double kFrame = 0.04;
constexpr const char* kPicture = "-f lavfi -i testsrc2=size=64x48:rate=25";

bool ToolsThere() {
    static const bool there = std::system("ffmpeg -version > /dev/null 2>&1") == 0 &&
                              std::system("ffprobe -version > /dev/null 2>&1") == 0;
    return there;
}

const std::filesystem::path& Folder() {
    static qvf::test::TempDir folder;
    return folder.path();
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct Source {
    const char* name;
    const char* file;
    const char* options;
};

// Every container the probe reads an index from, each with the stream kinds that matter to it.
const Source kSources[] = {
    {"avi", "clip.avi", "-c:v mpeg4 -g 25 -q:v 4"},
    {"mp4", "clip.mp4", "-c:v libx264 -bf 2 -g 25 -preset veryfast -movflags +faststart"},
    {"mp4_moov_last", "last.mp4", "-c:v libx264 -bf 2 -g 25 -preset veryfast"},
    {"mp4_no_edit_list", "plain.mp4", "-c:v libx264 -bf 0 -g 25 -preset veryfast -use_editlist 0"},
    {"mp4_fragments", "frag.mp4", "-c:v libx264 -g 25 -preset veryfast -movflags frag_keyframe+empty_moov"},
    {"mp4_global_sidx", "sidx.mp4",
     "-c:v libx264 -g 25 -preset veryfast -movflags frag_keyframe+empty_moov+global_sidx"},
    {"mp4_dash", "dash.mp4", "-c:v libx264 -g 25 -preset veryfast -movflags dash"},
    {"mkv", "clip.mkv", "-c:v libx264 -bf 2 -g 25 -preset veryfast"},
    {"webm", "clip.webm", "-c:v libvpx -g 25 -keyint_min 25 -b:v 200k"},
    {"asf", "clip.wmv", "-c:v wmv2 -g 25 -q:v 4"},
    {"flv", "clip.flv", "-c:v flv1 -g 25 -q:v 4 -flvflags add_keyframe_index"},
    {"mpeg_ts", "clip.ts", "-c:v mpeg2video -g 25 -q:v 4 -f mpegts"},
};

const std::filesystem::path& Made(const Source& source) {
    return qvf::test::MadeOnce(Folder() / source.file, [&](const std::filesystem::path& path) {
        test::RunFfmpeg(kPicture, {}, "-frames:v " + std::to_string(kFrames) + " " + source.options, path);
    });
}

// --- The byte edits. Each returns false where the file has nothing it could change.

using Edit = std::function<bool(std::string& bytes)>;

void PutLittle(std::string& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = char(value >> (8 * b));
}
uint32_t GetLittle(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int b = 3; b >= 0; --b) value = value << 8 | uint8_t(bytes[at + size_t(b)]);
    return value;
}

Edit CutAt(double fraction) {
    return [fraction](std::string& bytes) {
        bytes.resize(size_t(double(bytes.size()) * fraction));
        return true;
    };
}
bool OneByteShort(std::string& bytes) {
    bytes.pop_back();
    return true;
}
bool ZeroedTail(std::string& bytes) {
    std::fill(bytes.begin() + std::ptrdiff_t(bytes.size() * 3 / 4), bytes.end(), '\0');
    return true;
}

// AVI: the idx1 chunk and its last entry's offset.
size_t AviIndex(const std::string& bytes) { return bytes.rfind("idx1"); }
bool AviIndexRemoved(std::string& bytes) {
    const size_t at = AviIndex(bytes);
    if (at == std::string::npos) return false;
    bytes.replace(at, 4, "JUNK");
    return true;
}
Edit AviLastEntryMoved(uint32_t by) {
    return [by](std::string& bytes) {
        const size_t at = AviIndex(bytes);
        if (at == std::string::npos) return false;
        const size_t last = at + 8 + (GetLittle(bytes, at + 4) / 16 - 1) * 16;
        PutLittle(bytes, last + 8, GetLittle(bytes, last + 8) + by);
        return true;
    };
}
bool AviIndexCut(std::string& bytes) {
    const size_t at = AviIndex(bytes);
    if (at == std::string::npos) return false;
    bytes.resize(at + 8 + (bytes.size() - at - 8) / 2);
    return true;
}

// Matroska: the last CueClusterPosition of the Cues at the end.
Edit CueMoved(bool pastTheEnd) {
    return [pastTheEnd](std::string& bytes) {
        const size_t cues = bytes.rfind("\x1C\x53\xBB\x6B");
        if (cues == std::string::npos) return false;
        for (size_t at = bytes.size() - 3; at > cues; --at) {
            const uint8_t size = uint8_t(bytes[at + 1]);
            if (uint8_t(bytes[at]) != 0xF1 || size < 0x81 || size > 0x88 || at + 2 + (size & 0x0F) > bytes.size())
                continue;
            const size_t length = size & 0x0F;
            if (pastTheEnd) {
                for (size_t i = 0; i < length; ++i) bytes[at + 2 + i] = char(i == 0 ? 0x7F : 0xFF);
            } else {
                bytes[at + 1 + length] = char(uint8_t(bytes[at + 1 + length]) + 7);  // a few bytes into a cluster
            }
            return true;
        }
        return false;
    };
}

// ASF: the last entry of the simple index points to a packet far past the end.
bool AsfIndexPastTheEnd(std::string& bytes) {
    static const char kSimpleIndex[] = "\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB";
    const size_t at = bytes.rfind(std::string(kSimpleIndex, 16));
    if (at == std::string::npos) return false;
    const size_t end = at + GetLittle(bytes, at + 16);
    if (end > bytes.size() || end < at + 56 + 6) return false;
    PutLittle(bytes, end - 6, 0x00FFFFFF);
    return true;
}

// FLV: the last of the `keyframes` metadata's file positions lies far past the end.
bool FlvKeyframePastTheEnd(std::string& bytes) {
    const size_t name = bytes.find("filepositions");
    if (name == std::string::npos || bytes[name + 13] != '\x0A') return false;
    uint32_t count = 0;
    for (int b = 0; b < 4; ++b) count = count << 8 | uint8_t(bytes[name + 14 + size_t(b)]);
    if (count == 0) return false;
    const size_t last = name + 18 + (count - 1) * 9 + 1;
    const double far = 1e9;
    uint64_t bits = 0;
    std::memcpy(&bits, &far, sizeof bits);
    for (int b = 0; b < 8; ++b) bytes[last + size_t(b)] = char(bits >> (56 - 8 * b));
    return true;
}

// MP4: the last chunk offset of a sample table at the front points past the end.
bool Mp4ChunkPastTheEnd(std::string& bytes) {
    const size_t table = bytes.find("stco");
    if (table == std::string::npos) return false;
    uint32_t count = 0;
    for (int b = 0; b < 4; ++b) count = count << 8 | uint8_t(bytes[table + 8 + size_t(b)]);
    if (count == 0) return false;
    const size_t last = table + 12 + (count - 1) * 4;
    for (int b = 0; b < 4; ++b) bytes[last + size_t(b)] = char(b == 0 ? 0x7F : 0xF0);
    return true;
}

// MP4 with its index at the end: the one entry of its sample durations (`stts`) split in three, 50 samples,
// one of `ticks` and the rest, the boxes around it grown to hold the two entries more. A damaged table
// holds a picture for hours, or steps back (a negative duration, which the demuxer takes as a correction).
uint32_t GetBig(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) value = value << 8 | uint8_t(bytes[at + size_t(b)]);
    return value;
}
void PutBig(std::string& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = char(value >> (24 - 8 * b));
}
Edit SampleDurationOf(uint32_t ticks) {
    return [ticks](std::string& bytes) {
        const size_t type = bytes.rfind("stts");
        if (type == std::string::npos || type < 4 || GetBig(bytes, type + 8) != 1) return false;
        const size_t box = type - 4;
        const uint32_t count = GetBig(bytes, box + 16), duration = GetBig(bytes, box + 20);
        if (count < 60) return false;
        std::string entries(24, '\0');
        const uint32_t values[] = {50, duration, 1, ticks, count - 51, duration};
        for (size_t i = 0; i < 6; ++i) PutBig(entries, 4 * i, values[i]);
        bytes.replace(box + 16, 8, entries);
        PutBig(bytes, box + 12, 3);
        PutBig(bytes, box, GetBig(bytes, box) + 16);
        for (const char* parent : {"stbl", "minf", "mdia", "trak", "moov"}) {
            const size_t at = bytes.rfind(parent, box);
            if (at == std::string::npos || at < 4) return false;
            PutBig(bytes, at - 4, GetBig(bytes, at - 4) + 16);
        }
        return true;
    };
}

struct Damage {
    const char* name;
    Edit edit;
    std::vector<std::string> only;  // the sources it applies to; empty for all
    // What `qvf encode` refuses the whole stream with, naming the file; nullptr where it encodes it.
    const char* refusal = nullptr;
};

const std::vector<Damage>& Damages() {
    static const std::vector<Damage> damages = {
        {"whole", [](std::string&) { return true; }, {}},
        {"cut_quarter", CutAt(0.25), {}},
        {"cut_half", CutAt(0.5), {}},
        {"cut_three_quarters", CutAt(0.75), {}},
        {"one_byte_short", OneByteShort, {}},
        {"zeroed_tail", ZeroedTail, {}},
        {"index_removed", AviIndexRemoved, {"avi"}},
        {"index_cut", AviIndexCut, {"avi"}},
        {"index_past_the_end", AviLastEntryMoved(10000000), {"avi"}},
        {"index_inside_a_packet", AviLastEntryMoved(4), {"avi"}},
        {"cues_past_the_end", CueMoved(true), {"mkv", "webm"}},
        {"cues_inside_a_packet", CueMoved(false), {"mkv", "webm"}},
        {"index_past_the_end", AsfIndexPastTheEnd, {"asf"}},
        {"keyframes_past_the_end", FlvKeyframePastTheEnd, {"flv"}},
        {"chunk_past_the_end", Mp4ChunkPastTheEnd, {"mp4"}},
        // 700 s at 12800 ticks a second: read as FFmpeg reads it, refused as a job.
        {"sample_held_700_s", SampleDurationOf(8960000), {"mp4_no_edit_list"},
         "the video shows one picture for 700 s from 2 s: its frame times are damaged"},
        {"sample_duration_negative", SampleDurationOf(0xFFFFF000), {"mp4_no_edit_list"}},
    };
    return damages;
}

// What ffprobe reads of the video in one pass: its packets, the time from the first to the end of the last,
// and the frames its decoder gives.
struct FullRead {
    bool Opens = false;
    int64_t Packets = 0, DecodedFrames = 0;
    double Length = 0;
};

FullRead ReadWithFfprobe(const std::filesystem::path& file) {
    const auto listing = file.string() + ".txt";
    const std::string command =
        "ffprobe -v quiet -select_streams v:0 -count_frames -show_entries stream=nb_read_frames "
        "-show_entries packet=pts_time,dts_time,duration_time -of csv=p=0 '" + file.string() + "' > '" + listing +
        "' 2>/dev/null";
    FullRead read;
    read.Opens = std::system(command.c_str()) == 0;
    std::ifstream in(listing);
    double first = INFINITY, end = -INFINITY;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::vector<std::string> values;
        for (std::string value; std::getline(fields, value, ',');) values.push_back(value);
        if (values.size() == 1) {  // the stream's line
            read.DecodedFrames = values[0] == "N/A" ? 0 : std::stoll(values[0]);
            continue;
        }
        if (values.size() < 3) continue;
        const std::string& time = values[0] != "N/A" ? values[0] : values[1];
        if (time == "N/A") continue;
        ++read.Packets;
        first = std::min(first, std::stod(time));
        end = std::max(end, std::stod(time) + (values[2] != "N/A" ? std::stod(values[2]) : kFrame));
    }
    read.Opens = read.Opens && read.Packets > 0;
    read.Length = read.Opens ? end - first : 0;
    return read;
}

struct Case {
    const Source* source;
    const Damage* damage;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Source& source : kSources) {
        for (const Damage& damage : Damages()) {
            if (!damage.only.empty() &&
                std::find(damage.only.begin(), damage.only.end(), source.name) == damage.only.end())
                continue;
            cases.push_back({&source, &damage});
        }
    }
    return cases;
}

// What a reading of every frame gives: the pictures, the times of the pictures left out and where the file
// stopped reading.
struct Reading {
    std::vector<qvf::Picture> Pictures;
    std::set<double> Warnings;
    double End = -1;
};

Reading ReadEveryFrame(const std::filesystem::path& file, qvf::source::ProbeReading way, size_t frames) {
    auto probe = CreateSourceProbe(way);
    Reading reading;
    if (!probe->OpenSourceVideo(file)) return reading;
    reading.Pictures.assign(frames, qvf::Picture(uint32_t(probe->Info().VideoWidth), uint32_t(probe->Info().VideoHeight)));
    // Forward in order; any order from the last frame back, which seeks before almost every frame.
    for (size_t i = 0; i < frames; ++i) {
        const size_t k = way == qvf::source::ProbeReading::Forward ? i : frames - 1 - i;
        EXPECT_TRUE(probe->GetSourceFrame(reading.Pictures[k], double(k) * kFrame)) << k << ": " << probe->GetProbeErrorText();
        for (double time : probe->TakeSkippedPictureTimes()) reading.Warnings.insert(time);
        if (const double end = probe->TakeDamagedEndTime(); !std::isnan(end)) reading.End = end;
    }
    return reading;
}

// The reading ahead on several threads is a speed-up of the one-thread reading that seeks to every frame.
// Returns the forward reading. `lastAlike` false: the last picture is not compared.
Reading ExpectForwardAndAnyOrderAlike(const std::filesystem::path& file, size_t frames, bool lastAlike) {
    const Reading forward = ReadEveryFrame(file, qvf::source::ProbeReading::Forward, frames);
    const Reading anyOrder = ReadEveryFrame(file, qvf::source::ProbeReading::AnyOrder, frames);
    EXPECT_EQ(forward.Pictures.size(), anyOrder.Pictures.size());
    if (forward.Pictures.size() != anyOrder.Pictures.size()) return forward;
    // Not yet alike, and left open: a picture the decoder's threads reject is told at the time after the last
    // picture out, not at its own (H.264 in MP4), so only the count is compared.
    for (size_t k = 0; k < (lastAlike ? frames : frames - 1); ++k)
        EXPECT_EQ(forward.Pictures[k].Pixels, anyOrder.Pictures[k].Pixels) << "frame " << k;
    EXPECT_EQ(forward.Warnings.size(), anyOrder.Warnings.size());
    EXPECT_EQ(forward.End, anyOrder.End);
    std::printf("    forward: end %.3f, warnings", forward.End);
    for (double time : forward.Warnings) std::printf(" %.3f", time);
    std::printf("; any order: end %.3f, warnings", anyOrder.End);
    for (double time : anyOrder.Warnings) std::printf(" %.3f", time);
    std::printf("\n");
    return forward;
}

TEST(DamagedSources, TheProbeReportsTheStreamAFullReadGivesAndTheEncodeWritesIt) {
    if (!ToolsThere()) GTEST_SKIP() << "ffmpeg and ffprobe are needed (tools/setup-debian.sh installs them)";
    int checked = 0;
    for (const Case& c : Cases()) {
        const std::string name = std::string(c.source->name) + "." + c.damage->name;
        SCOPED_TRACE(name);
        std::string bytes = ReadAll(Made(*c.source));
        if (!c.damage->edit(bytes)) {
            ADD_FAILURE() << "the edit found nothing to change";
            continue;
        }
        const auto file = Folder() / (name + std::filesystem::path(c.source->file).extension().string());
        std::ofstream(file, std::ios::binary) << bytes;
        const FullRead full = ReadWithFfprobe(file);

        auto probe = CreateSourceProbe();
        const bool opened = probe->OpenSourceVideo(file);
        if (!full.Opens) {
            // Nothing to compare with; the refusal names the failing step.
            if (!opened) {
                EXPECT_EQ(probe->GetProbeErrorText().rfind("Error ", 0), 0u);
            }
            continue;
        }
        if (!opened) {
            // Refused only where FFmpeg decodes nothing either.
            EXPECT_EQ(full.DecodedFrames, 0) << probe->GetProbeErrorText();
            continue;
        }
        const double frames = probe->Info().StreamLength * probe->Info().VideoFrameRate;
        std::printf("%-40s ffprobe %3lld packets, %3lld decoded, %6.3f s; probe %6.3f s (%s)\n", name.c_str(),
                    static_cast<long long>(full.Packets), static_cast<long long>(full.DecodedFrames), full.Length,
                    probe->Info().StreamLength, probe->Info().OpenedFromIndex ? "index" : "read whole");
        EXPECT_NEAR(probe->Info().StreamLength, full.Length, 0.002 + kFrame / 2)
            << full.Packets << " packets, " << (probe->Info().OpenedFromIndex ? "from the index" : "read whole");
        probe.reset();
        // Left open: in an ASF file cut inside its last keyframe, that keyframe decodes otherwise after a seek
        // to it than read on to it (the demuxer does not mark the part as cut, so it is not left out as in
        // the other containers); every other picture is alike.
        const bool asfCut = std::string(c.source->name) == "asf" && std::string(c.damage->name).rfind("cut_", 0) == 0;
        const Reading forward = ExpectForwardAndAnyOrderAlike(file, size_t(std::llround(frames)), !asfCut);
        // An MP4 cut inside its pictures' data ends inside a picture: told as where the file ends, the part
        // of a picture left out with it, not as a damaged picture.
        if (std::set<std::string>{"mp4.cut_half", "mp4.cut_three_quarters", "mp4.one_byte_short"}.count(name)) {
            EXPECT_GE(forward.End, 0.0);
            EXPECT_TRUE(forward.Warnings.empty());
        }

        const auto movie = Folder() / (name + ".qvf");
        const qvf::test::CliRun run = qvf::test::RunQvfInProcess({"encode", file.string(), "--out", movie.string()});
        if (c.damage->refusal) {
            // Refused before anything is written, naming the file.
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Err, file.string() + ": " + c.damage->refusal + "; encode a range that leaves that stretch out\n");
            EXPECT_FALSE(std::filesystem::exists(movie));
            ++checked;
            continue;
        }
        // A file damaged before it was opened gives every frame that decodes; only one that shrinks while it
        // is read fails the encode.
        ASSERT_EQ(run.Status, 0) << run.Err;
        qvf::TQvfInfo info;
        uint32_t size = 0;
        ASSERT_TRUE(qvf::IsQvfMagic(qvf::ReadQvfInfo(movie, info, size)));
        EXPECT_EQ(info.FrameCount, uint32_t(std::llround(frames)));
        EXPECT_GE(int64_t(info.FrameCount), full.DecodedFrames);
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

// Recordings joined end to end start their times again: refused in a sentence that says where, never read
// as the half whose times come first.
TEST(DamagedSources, JoinedRecordingsAreRefusedWithTheTimeTheyStartAgain) {
    if (!ToolsThere()) GTEST_SKIP() << "ffmpeg and ffprobe are needed (tools/setup-debian.sh installs them)";
    const auto first = Folder() / "first.ts", second = Folder() / "second.ts", joined = Folder() / "joined.ts";
    test::RunFfmpeg(kPicture, {}, "-frames:v 50 -c:v mpeg2video -g 25 -q:v 4 -f mpegts", first);
    test::RunFfmpeg(kPicture, {}, "-frames:v 25 -c:v mpeg2video -g 25 -q:v 4 -f mpegts", second);
    std::ofstream(joined, std::ios::binary) << ReadAll(first) << ReadAll(second);
    auto probe = CreateSourceProbe();
    EXPECT_FALSE(probe->OpenSourceVideo(joined));
    EXPECT_EQ(probe->GetProbeErrorText(),
              "Error GetPosterFrameInfo $80040200: the frame times start again after 0:00:02.000 (recordings joined "
              "end to end?); the file holds more than one time line");
    const qvf::test::CliRun run =
        qvf::test::RunQvfInProcess({"encode", joined.string(), "--out", (Folder() / "joined.qvf").string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Err.find(joined.string() + ": Error GetPosterFrameInfo"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(Folder() / "joined.qvf"));
}

}  // namespace
}  // namespace platform::video
