// SPDX-License-Identifier: GPL-2.0-or-later
// Opening from the container's keyframe index, and the whole-file reading where there is none: per
// container, whether the probe used an index, and that its keyframes and length are those of the packets
// `ffprobe` lists; the same stream with and without an index opens to the same keyframes and length; the
// reading of a file without an index reports its progress and can be cancelled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/probe_error_text.h"
#include "source/source_probe.h"
#include "tests/support/ffmpeg_cli.h"
#include "tests/support/temp_dir.h"
#include "tests/video_probe/ffmpeg_sources.h"
#include "platform/video/ffmpeg_source_probe.h"

namespace platform::video {
using namespace qvf::source;
namespace {

using test::RunFfmpeg;

// 179 frames at 30000/1001 (times rounded to whole milliseconds in most of these containers), a keyframe
// every 30 frames.
constexpr int kFrames = 179;
constexpr const char* kPicture = "-f lavfi -i testsrc2=size=64x48:rate=30000/1001";

struct Container {
    const char* name;
    const char* file;
    const char* options;  // after the input
    bool indexed;         // the container lists its keyframes
};

void PrintTo(const Container& container, std::ostream* out) { *out << container.name; }

// A non-seekable output gets no index: a Matroska muxer then writes no Cues, an ASF muxer no simple index.
const Container kContainers[] = {
    {"mkv_cues", "cues.mkv", "-c:v libx264 -bf 2 -g 30 -sc_threshold 0 -preset veryfast", true},
    {"mkv_no_cues", "no_cues.mkv", "-c:v libx264 -bf 2 -g 30 -sc_threshold 0 -preset veryfast -f matroska -seekable 0",
     false},
    {"webm", "vp8.webm", "-c:v libvpx -g 30 -keyint_min 30 -b:v 200k", true},
    {"flv_keyframes", "keyframes.flv", "-c:v flv1 -g 30 -q:v 4 -flvflags add_keyframe_index", true},
    {"flv_plain", "plain.flv", "-c:v flv1 -g 30 -q:v 4", false},
    {"asf_index", "index.wmv", "-c:v wmv2 -g 30 -q:v 4", true},
    {"asf_no_index", "no_index.wmv", "-c:v wmv2 -g 30 -q:v 4 -f asf -seekable 0", false},
    {"mpeg_ps", "program.mpg", "-c:v mpeg1video -bf 2 -g 30 -q:v 4 -f mpeg", false},
};

// What ffprobe lists of the video packets: the keyframes' times from the first packet's, and the time from
// the first packet to the end of the last.
struct PacketList {
    std::vector<double> Keyframes;
    double Length = 0;
};

PacketList ListPackets(const std::filesystem::path& file, const std::filesystem::path& folder) {
    const auto listing = folder / (file.filename().string() + ".csv");
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,dts_time,duration_time,flags "
                                "-of csv=p=0 '" + file.string() + "' > '" + listing.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffprobe failed on " + file.string());
    std::ifstream in(listing);
    std::vector<std::pair<double, bool>> packets;
    double first = INFINITY, end = -INFINITY;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string pts, dts, duration, flags;
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, flags, ',');
        const double time = std::stod(pts != "N/A" ? pts : dts);
        first = std::min(first, time);
        end = std::max(end, time + (duration != "N/A" ? std::stod(duration) : 1001.0 / 30000));
        packets.push_back({time, flags.find('K') != std::string::npos});
    }
    PacketList list;
    for (const auto& [time, key] : packets)
        if (key) list.Keyframes.push_back(time - first);
    std::sort(list.Keyframes.begin(), list.Keyframes.end());
    list.Length = end - first;
    return list;
}

class Sources {
public:
    static const std::filesystem::path& Make(const Container& container) {
        return qvf::test::MadeOnce(Folder() / container.file, [&](const std::filesystem::path& path) {
            RunFfmpeg(kPicture, {}, "-frames:v " + std::to_string(kFrames) + " " + container.options, path);
        });
    }
    static const std::filesystem::path& Folder() {
        static qvf::test::TempDir folder;
        return folder.path();
    }
};

class OpeningByContainer : public testing::TestWithParam<Container> {};

TEST_P(OpeningByContainer, UsesTheIndexWhereThereIsOneAndFindsTheKeyframesAndLengthOfThePackets) {
    const std::filesystem::path& file = Sources::Make(GetParam());
    const PacketList packets = ListPackets(file, Sources::Folder());
    auto probe = CreateSourceProbe();
    ASSERT_TRUE(probe->OpenSourceVideo(file)) << probe->GetProbeErrorText();
    EXPECT_EQ(probe->Info().OpenedFromIndex, GetParam().indexed);
    // The listing's times are rounded to microseconds, the probe's length to whole frames.
    EXPECT_NEAR(probe->Info().StreamLength, packets.Length, 0.002);
    const std::vector<double> keyframes = probe->KeyframeTimes();
    ASSERT_EQ(keyframes.size(), packets.Keyframes.size());
    for (size_t i = 0; i < keyframes.size(); ++i)
        EXPECT_NEAR(keyframes[i], packets.Keyframes[i], 1e-6) << "keyframe " << i;
}

TEST_P(OpeningByContainer, ReportsTheReadingOfAWholeFileAndNothingElse) {
    const std::filesystem::path& file = Sources::Make(GetParam());
    auto probe = CreateSourceProbe();
    std::vector<double> fractions;
    probe->SetOpenProgress([&](double fraction) {
        fractions.push_back(fraction);
        return true;
    });
    ASSERT_TRUE(probe->OpenSourceVideo(file)) << probe->GetProbeErrorText();
    if (GetParam().indexed) {
        EXPECT_TRUE(fractions.empty());
        return;
    }
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions[fractions.size() / 2], 0.0);
    EXPECT_LT(fractions[fractions.size() / 2], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Containers, OpeningByContainer, testing::ValuesIn(kContainers),
                         [](const auto& info) { return std::string(info.param.name); });

// The same stream copied into a container with an index and into one without opens the same.
TEST(OpeningFromIndex, GivesTheKeyframesAndLengthOfAWholeReading) {
    for (const auto& [indexedName, scannedName] : {std::pair{"mkv_cues", "mkv_no_cues"}, {"flv_keyframes", "flv_plain"},
                                                   {"asf_index", "asf_no_index"}}) {
        SCOPED_TRACE(indexedName);
        const auto find = [](const char* name) {
            for (const Container& c : kContainers)
                if (std::string(c.name) == name) return c;
            throw std::runtime_error(name);
        };
        auto indexed = CreateSourceProbe();
        auto scanned = CreateSourceProbe();
        ASSERT_TRUE(indexed->OpenSourceVideo(Sources::Make(find(indexedName))));
        ASSERT_TRUE(scanned->OpenSourceVideo(Sources::Make(find(scannedName))));
        ASSERT_TRUE(indexed->Info().OpenedFromIndex);
        ASSERT_FALSE(scanned->Info().OpenedFromIndex);
        EXPECT_EQ(indexed->KeyframeTimes(), scanned->KeyframeTimes());
        EXPECT_EQ(indexed->Info().StreamLength, scanned->Info().StreamLength);
    }
}

// A cancel, at the start of the reading or in its middle, fails the open with the cancel error and leaves
// the probe closed; the next open of the same file works.
TEST(OpeningWithoutIndex, CanBeCancelled) {
    const std::filesystem::path& file = Sources::Make(kContainers[1]);
    for (int cancelAt : {0, 3}) {
        SCOPED_TRACE(cancelAt);
        auto probe = CreateSourceProbe();
        int calls = 0;
        probe->SetOpenProgress([&](double) { return calls++ < cancelAt; });
        EXPECT_FALSE(probe->OpenSourceVideo(file));
        EXPECT_EQ(calls, cancelAt + 1);
        EXPECT_EQ(probe->GetProbeErrorText(), ProbeErrorText(kErrorOpenFile, kCodeCancelled));
        qvf::Picture picture(64, 48);
        EXPECT_FALSE(probe->GetSourceFrame(picture, 0));
        probe->SetOpenProgress({});
        ASSERT_TRUE(probe->OpenSourceVideo(file)) << probe->GetProbeErrorText();
        EXPECT_TRUE(probe->GetProbeErrorText().empty());
        EXPECT_TRUE(probe->GetSourceFrame(picture, 1.0)) << probe->GetProbeErrorText();
    }
}

}  // namespace
}  // namespace platform::video
