// SPDX-License-Identifier: GPL-2.0-or-later
// Keyframes and the stream's extent, from the container's index or by reading the packets.
//
// An index is a hint: the stream is what one reading of every packet gives, and an index serves only where
// the file bears it out. MP4 and AVI list every packet, and the demuxer has read that list when the file is
// open; it is used where it covers the whole file (an AVI whose idx1 ends where its `movi` list ends, an MP4
// whose boxes fill the file exactly and that has no fragments). Matroska Cues, an ASF simple index and FLV
// `keyframes` metadata list only keyframes, and the demuxer reads the first two only at the first seek; none
// of them says where the stream ends. So the stream's first packets give its start, the list its keyframes,
// and the packets after the last listed keyframe its end. Every list must show its last keyframe where it
// says, with the file reading on cleanly from there to its end; a list that leads anywhere else is dropped
// and the file read whole.

#include "platform/video/keyframe_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/ffmpeg_input/local_input.h"
#include "platform/video/stream_time.h"

namespace platform::video {
namespace {

// Keyframe times kept; beyond this every other one is dropped (only seeking gets coarser).
constexpr size_t kMaxKeyframes = size_t(1) << 22;
// Packets from the start that decide the stream's first time (reordered pictures show before the first
// decoded one by a few frames at most).
constexpr int kStartPackets = 32;
// Listed keyframes whose times are read from the file at most (ten hours at one a second); a longer list,
// only in damaged or hostile files, is not worth the seeks: the file is read whole instead.
constexpr size_t kMaxKeyframesToTime = size_t(1) << 16;
// Packets read after a seek to a listed keyframe before its time counts as unknown.
constexpr int kPacketsToFindKeyframe = 64;
// Frames a packet's time may lie before the latest time read so far: reordering puts a picture a few frames
// before those decoded ahead of it, never this far.
constexpr int64_t kMaxFramesBack = 16;
// Keyframes after the last listed one that show the list to be too incomplete to use (a list of some
// keyframes only, say one a cluster, still serves for seeking; one of a few at the start does not).
constexpr int kMaxUnlistedKeyframes = 16;
// Bytes of header that are searched for an index; more only in damaged or hostile files.
constexpr uint64_t kMaxHeaderBytes = uint64_t(16) << 20;

std::string DemuxerName(const AVFormatContext& format) {
    return format.iformat && format.iformat->name ? format.iformat->name : "";
}
bool ListsEveryPacket(const std::string& demuxer) { return demuxer == "avi" || demuxer.rfind("mov,", 0) == 0; }

void SortAndThin(std::vector<int64_t>& keyframes) {
    std::sort(keyframes.begin(), keyframes.end());
    keyframes.erase(std::unique(keyframes.begin(), keyframes.end()), keyframes.end());
    while (keyframes.size() > kMaxKeyframes) {
        for (size_t i = 0; i < keyframes.size() / 2; ++i) keyframes[i] = keyframes[2 * i];
        keyframes.resize(keyframes.size() / 2);
    }
}

void OnlyStreamWanted(AVFormatContext& format, int streamIndex) {
    for (unsigned i = 0; i < format.nb_streams; ++i)
        format.streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// A stretch from `from` to `to` without a packet starting in it.
void NoteStill(StreamExtent& extent, int64_t from, int64_t to) {
    if (to <= from) return;
    const int64_t length = from < 0 && to > std::numeric_limits<int64_t>::max() + from
                               ? std::numeric_limits<int64_t>::max()
                               : to - from;
    if (length <= extent.LongestStill) return;
    extent.LongestStill = length;
    extent.StillFrom = from;
}

struct ReadLimits {
    int64_t MaxPackets = -1;  // of the stream; negative for no limit
    // Keyframes later than this time, more of which than kMaxUnlistedKeyframes end the reading with an error.
    int64_t ListedUpTo = std::numeric_limits<int64_t>::max();
};

// What one reading of the packets keeps from packet to packet, and adds to `extent`.
class PacketReading {
public:
    PacketReading(const AVStream& stream, int64_t frameDuration, StreamExtent& extent, const ReadLimits& limits)
        : frameDuration_(frameDuration), maxBack_(MaxStepBack(stream.time_base, frameDuration)), extent_(extent),
          limits_(limits) {}

    // Adds a packet of the stream. kErrorTimesStepBack or AVERROR_INVALIDDATA (too many keyframes after the
    // listed ones) end the reading.
    int Add(const AVPacket& packet);
    // The last picture shows to the end of its packet.
    void Finish() {
        if (latest_ != AV_NOPTS_VALUE) NoteStill(extent_, latest_, extent_.End);
    }

private:
    // Reordering, or a stream whose frames are far shorter than its stated rate says, goes back less.
    static int64_t MaxStepBack(AVRational timeBase, int64_t frameDuration) {
        return std::max(kMaxFramesBack * frameDuration,
                        timeBase.num > 0 && timeBase.den > 0 ? av_rescale(1, timeBase.den, timeBase.num) : 0);
    }
    int AddKeyframe(int64_t time);

    const int64_t frameDuration_;
    const int64_t maxBack_;
    StreamExtent& extent_;
    const ReadLimits& limits_;
    int64_t latest_ = AV_NOPTS_VALUE, latestShown_ = AV_NOPTS_VALUE;
    int unlisted_ = 0;
};

int PacketReading::Add(const AVPacket& packet) {
    const int64_t time = PacketTime(packet);
    if (packet.flags & AV_PKT_FLAG_KEY) extent_.MarksKeyframes = true;
    if (time == AV_NOPTS_VALUE) return 0;
    // Decode times never go back within one recording, whatever the pictures' order.
    const int64_t order = packet.dts != AV_NOPTS_VALUE ? packet.dts : time;
    if (latest_ != AV_NOPTS_VALUE && order < SaturatingAdd(latest_, -maxBack_)) {
        extent_.StepsBackAfter = std::max(latestShown_, latest_);
        return kErrorTimesStepBack;
    }
    if (latest_ != AV_NOPTS_VALUE) NoteStill(extent_, latest_, order);
    if (latest_ == AV_NOPTS_VALUE || order >= latest_) extent_.LastDuration = std::max<int64_t>(packet.duration, 0);
    latest_ = latest_ == AV_NOPTS_VALUE ? order : std::max(latest_, order);
    latestShown_ = latestShown_ == AV_NOPTS_VALUE ? time : std::max(latestShown_, time);
    extent_.First = std::min(extent_.First, time);
    extent_.End = std::max(extent_.End, SaturatingAdd(time, packet.duration > 0 ? packet.duration : frameDuration_));
    return (packet.flags & AV_PKT_FLAG_KEY) ? AddKeyframe(time) : 0;
}

int PacketReading::AddKeyframe(int64_t time) {
    if (time > limits_.ListedUpTo && ++unlisted_ > kMaxUnlistedKeyframes) return AVERROR_INVALIDDATA;
    extent_.Keyframes.push_back(time);
    if (extent_.Keyframes.size() >= 2 * kMaxKeyframes) SortAndThin(extent_.Keyframes);
    return 0;
}

// Tells `progress` how far into the file the reading is, about 200 times over the file; false when it asks
// to stop.
bool ReportProgress(AVIOContext* file, int64_t fileSize, const ReadProgress& progress, int64_t& nextReport) {
    if (!progress || fileSize <= 0) return true;
    const int64_t position = avio_tell(file);
    if (position < nextReport) return true;
    nextReport = position + std::max<int64_t>(fileSize / 200, 1);
    return progress(std::clamp(double(position) / double(fileSize), 0.0, 1.0));
}

// Reads packets from the current position to the end of the file, or to a limit, adding the stream's to
// `extent`.
int ReadPackets(AVFormatContext& format, int streamIndex, int64_t frameDuration, StreamExtent& extent,
                const ReadProgress& progress, const ReadLimits& limits, bool* endedCleanly = nullptr) {
    if (endedCleanly) *endedCleanly = false;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return AVERROR(ENOMEM);
    const int64_t fileSize = format.pb ? avio_size(format.pb) : -1;
    int64_t nextReport = 0;
    int64_t read = 0;
    int status = 0;
    PacketReading reading(*format.streams[streamIndex], frameDuration, extent, limits);
    while (status == 0 && (limits.MaxPackets < 0 || read < limits.MaxPackets)) {
        if (!ReportProgress(format.pb, fileSize, progress, nextReport)) {
            status = AVERROR_EXIT;
            break;
        }
        const int result = av_read_frame(&format, packet);
        if (result == AVERROR_EOF) {
            if (endedCleanly) *endedCleanly = platform::ffmpeg_input::ReadError(format) == 0;
            break;
        }
        if (result < 0) {
            // A damaged tail ends the reading; what was read still counts.
            if (extent.Empty()) status = result;
            break;
        }
        // Packets an edit list cuts away are never shown.
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++read;
            status = reading.Add(*packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    reading.Finish();
    return status;
}

// The time of the first keyframe packet of the stream at or after where a seek to `listed` lands; `listed`
// itself when none comes soon.
int64_t KeyframeTimeAt(AVFormatContext& format, int streamIndex, int64_t listed, AVPacket& packet) {
    if (av_seek_frame(&format, streamIndex, listed, AVSEEK_FLAG_BACKWARD) < 0) return listed;
    for (int i = 0; i < kPacketsToFindKeyframe && av_read_frame(&format, &packet) >= 0; ++i) {
        const bool found = packet.stream_index == streamIndex && (packet.flags & AV_PKT_FLAG_KEY) &&
                           PacketTime(packet) != AV_NOPTS_VALUE;
        const int64_t time = PacketTime(packet);
        av_packet_unref(&packet);
        if (found) return time;
    }
    return listed;
}

// --- Whether the file holds an index: each container's own layout, read from the file itself.

std::string ReadAt(std::ifstream& in, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

uint64_t LittleEndian(std::string_view bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}
uint64_t BigEndian(std::string_view bytes) {
    uint64_t value = 0;
    for (unsigned char byte : bytes) value = value << 8 | byte;
    return value;
}

// Matroska elements: an ID (1 to 4 bytes, its length marker kept) and a size (1 to 8 bytes, marker removed).
constexpr uint32_t kEbmlHeader = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74, kSeek = 0x4DBB,
                   kSeekId = 0x53AB, kSeekPosition = 0x53AC, kCues = 0x1C53BB6B, kCluster = 0x1F43B675;
constexpr uint64_t kUnknownSize = ~uint64_t(0);

struct Element {
    uint32_t Id = 0;
    uint64_t Size = 0;       // kUnknownSize when unstated
    uint64_t DataStart = 0;  // file offset of the contents
};

bool ReadElement(std::ifstream& in, uint64_t offset, Element& element) {
    const std::string bytes = ReadAt(in, offset, 12);
    if (bytes.empty()) return false;
    const auto lengthOf = [](unsigned char first) {
        int length = 1;
        for (unsigned mask = 0x80; mask && !(first & mask); mask >>= 1) ++length;
        return length;
    };
    const int idLength = lengthOf(static_cast<unsigned char>(bytes[0]));
    if (idLength > 4 || bytes.size() < size_t(idLength) + 1) return false;
    element.Id = uint32_t(BigEndian(std::string_view(bytes).substr(0, size_t(idLength))));
    const unsigned char first = static_cast<unsigned char>(bytes[size_t(idLength)]);
    const int sizeLength = lengthOf(first);
    if (sizeLength > 8 || bytes.size() < size_t(idLength + sizeLength)) return false;
    uint64_t size = first & (0xFFu >> sizeLength);
    bool allOnes = size == (0xFFu >> sizeLength);
    for (int i = 1; i < sizeLength; ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[size_t(idLength + i)]);
        size = size << 8 | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    element.Size = allOnes ? kUnknownSize : size;
    element.DataStart = offset + uint64_t(idLength + sizeLength);
    return true;
}

// Whether a SeekHead at `seekHead` points to Cues that are really there.
bool SeekHeadFindsCues(std::ifstream& in, const Element& seekHead, uint64_t segmentStart) {
    if (seekHead.Size == kUnknownSize || seekHead.Size > kMaxHeaderBytes) return false;
    const uint64_t end = seekHead.DataStart + seekHead.Size;
    Element seek;
    for (uint64_t at = seekHead.DataStart; at < end && ReadElement(in, at, seek) && seek.Size != kUnknownSize;
         at = seek.DataStart + seek.Size) {
        if (seek.Id != kSeek) continue;
        uint32_t id = 0;
        uint64_t position = kUnknownSize;
        Element field;
        for (uint64_t f = seek.DataStart; f < seek.DataStart + seek.Size && ReadElement(in, f, field) &&
                                          field.Size != kUnknownSize && field.Size <= 8;
             f = field.DataStart + field.Size) {
            const std::string value = ReadAt(in, field.DataStart, size_t(field.Size));
            if (field.Id == kSeekId) id = uint32_t(BigEndian(value));
            if (field.Id == kSeekPosition) position = BigEndian(value);
        }
        Element target;
        if (id == kCues && position != kUnknownSize && ReadElement(in, segmentStart + position, target) &&
            target.Id == kCues)
            return true;
    }
    return false;
}

bool MatroskaHasCues(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    Element element;
    if (!ReadElement(in, 0, element) || element.Id != kEbmlHeader || element.Size == kUnknownSize) return false;
    if (!ReadElement(in, element.DataStart + element.Size, element) || element.Id != kSegment) return false;
    const uint64_t segmentStart = element.DataStart;
    // The Segment's first children, up to its first Cluster: Cues before the clusters, or a SeekHead.
    Element child;
    for (uint64_t at = segmentStart; at - segmentStart < kMaxHeaderBytes && ReadElement(in, at, child);
         at = child.DataStart + child.Size) {
        if (child.Id == kCues) return true;
        if (child.Id == kSeekHead && SeekHeadFindsCues(in, child, segmentStart)) return true;
        if (child.Id == kCluster || child.Size == kUnknownSize) return false;
    }
    return false;
}

// ASF: a Header object, a Data object, then index objects.
bool AsfHasSimpleIndex(const std::filesystem::path& file) {
    static constexpr std::array<unsigned char, 16> kSimpleIndex = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                                                   0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    std::ifstream in(file, std::ios::binary);
    uint64_t at = 0;
    for (int object = 0; object < 8; ++object) {
        const std::string header = ReadAt(in, at, 24);
        if (header.size() < 24) return false;
        if (std::memcmp(header.data(), kSimpleIndex.data(), kSimpleIndex.size()) == 0) return true;
        const uint64_t size = LittleEndian(std::string_view(header).substr(16, 8));
        if (size < 24 || at + size < at) return false;
        at += size;
    }
    return false;
}

// FLV: the script tag at the start (onMetaData) holds an AMF property named "keyframes" that is an object.
bool FlvHasKeyframeList(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string header = ReadAt(in, 0, 9);
    if (header.size() < 9 || header.compare(0, 3, "FLV") != 0) return false;
    uint64_t at = BigEndian(std::string_view(header).substr(5, 4)) + 4;  // past the first previous-tag size
    for (int tag = 0; tag < 4; ++tag) {
        const std::string tagHeader = ReadAt(in, at, 11);
        if (tagHeader.size() < 11) return false;
        const uint64_t size = BigEndian(std::string_view(tagHeader).substr(1, 3));
        if ((tagHeader[0] & 0x1F) == 18) {
            static constexpr char kProperty[] = "\x00\x09keyframes\x03";
            const std::string data = ReadAt(in, at + 11, size_t(std::min(size, kMaxHeaderBytes)));
            if (data.find(std::string_view(kProperty, sizeof kProperty - 1)) != std::string::npos) return true;
        }
        at += 11 + size + 4;
    }
    return false;
}

uint64_t FileSize(std::ifstream& in) {
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    return size > 0 ? uint64_t(size) : 0;
}

// AVI: one RIFF list (a second, AVIX, makes an OpenDML file, read whole) whose `idx1` lies inside the file
// and whose last entry is the last chunk of the `movi` list, which ends inside the file. An entry's offset
// counts from the `movi` word or from the file's start.
bool AviIndexCoversFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const uint64_t fileSize = FileSize(in);
    const std::string riff = ReadAt(in, 0, 12);
    if (riff.size() < 12 || riff.compare(0, 4, "RIFF") != 0 || riff.compare(8, 4, "AVI ") != 0) return false;
    uint64_t moviWord = 0, moviEnd = 0;
    for (uint64_t at = 12; at + 8 <= fileSize;) {
        const std::string chunk = ReadAt(in, at, 12);
        if (chunk.size() < 8) return false;
        const uint64_t size = LittleEndian(std::string_view(chunk).substr(4, 4));
        const uint64_t end = at + 8 + size + (size & 1);
        if (chunk.compare(0, 4, "RIFF") == 0) return false;
        if (chunk.compare(0, 4, "LIST") == 0 && chunk.size() == 12 && chunk.compare(8, 4, "movi") == 0) {
            moviWord = at + 8;
            moviEnd = at + 8 + size;
        }
        if (chunk.compare(0, 4, "idx1") == 0) {
            if (moviEnd == 0 || moviEnd > fileSize || size < 16 || at + 8 + size > fileSize) return false;
            const std::string last = ReadAt(in, at + 8 + (size / 16 - 1) * 16, 16);
            if (last.size() < 16) return false;
            const uint64_t offset = LittleEndian(std::string_view(last).substr(8, 4));
            const uint64_t length = LittleEndian(std::string_view(last).substr(12, 4));
            for (uint64_t base : {moviWord, uint64_t(0)}) {
                const uint64_t chunkEnd = base + offset + 8 + length;
                if ((chunkEnd == moviEnd || chunkEnd + 1 == moviEnd) && ReadAt(in, base + offset, 4) == last.substr(0, 4))
                    return true;
            }
            return false;
        }
        at = end;
    }
    return false;
}

// MP4: top-level boxes that fill the file exactly, a `moov` without `mvex` and no fragments.
bool Mp4CoversFileUnfragmented(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const uint64_t fileSize = FileSize(in);
    const auto boxEnd = [&](uint64_t at, uint64_t limit, std::string& type) -> uint64_t {
        const std::string head = ReadAt(in, at, 16);
        if (head.size() < 8) return 0;
        type = head.substr(4, 4);
        uint64_t size = BigEndian(std::string_view(head).substr(0, 4));
        if (size == 1) size = head.size() == 16 ? BigEndian(std::string_view(head).substr(8, 8)) : 0;
        if (size == 0) size = limit - at;
        return size >= 8 && size <= limit - at ? at + size : 0;
    };
    bool movie = false;
    uint64_t at = 0;
    for (int boxes = 0; at < fileSize; ++boxes) {
        std::string type;
        const uint64_t end = boxEnd(at, fileSize, type);
        if (end == 0 || boxes > 4096 || type == "moof" || type == "mfra" || type == "sidx" || type == "styp") return false;
        if (type == "moov") {
            movie = true;
            std::string child;
            for (uint64_t c = at + 8; c < end;) {
                const uint64_t childEnd = boxEnd(c, end, child);
                if (childEnd == 0) return false;
                if (child == "mvex") return false;
                c = childEnd;
            }
        }
        at = end;
    }
    return movie && at == fileSize;
}

// MP4 and AVI: every packet is listed with its time, the times are exact.
int ExtentFromEveryPacket(AVStream& stream, int64_t frameDuration, StreamExtent& extent) {
    const int count = avformat_index_get_entries_count(&stream);
    int64_t last = std::numeric_limits<int64_t>::min();
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME) || entry->timestamp == AV_NOPTS_VALUE) continue;
        extent.First = std::min(extent.First, entry->timestamp);
        if (last != std::numeric_limits<int64_t>::min()) NoteStill(extent, last, entry->timestamp);
        last = std::max(last, entry->timestamp);
        if (entry->flags & AVINDEX_KEYFRAME) extent.Keyframes.push_back(entry->timestamp);
    }
    if (extent.Keyframes.empty() || extent.First > last) return AVERROR_INVALIDDATA;
    extent.End = SaturatingAdd(last, frameDuration);
    extent.MarksKeyframes = true;
    SortAndThin(extent.Keyframes);
    return 0;
}

}  // namespace

bool ContainerListsKeyframes(const AVFormatContext& format, const std::filesystem::path& file) {
    const std::string demuxer = DemuxerName(format);
    if (demuxer == "avi") return AviIndexCoversFile(file);
    if (demuxer.rfind("mov,", 0) == 0) return Mp4CoversFileUnfragmented(file);
    if (demuxer == "matroska,webm") return MatroskaHasCues(file);
    if (demuxer == "asf") return AsfHasSimpleIndex(file);
    if (demuxer == "flv") return FlvHasKeyframeList(file);
    return false;
}

namespace {

// The listed keyframes' times, read from the file where the list only points near them.
int ListedKeyframes(AVFormatContext& format, int streamIndex, StreamExtent& extent) {
    AVStream& stream = *format.streams[streamIndex];
    const std::string demuxer = DemuxerName(format);
    // A seek makes the demuxer read its list (a seek to the very start is taken as a rewind by some).
    if (int result = av_seek_frame(&format, streamIndex, SaturatingAdd(extent.First, 1), AVSEEK_FLAG_BACKWARD); result < 0)
        return result;
    struct Listed {
        int64_t Time, Position;
    };
    std::vector<Listed> listed;
    const int count = avformat_index_get_entries_count(&stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME) && !(entry->flags & AVINDEX_DISCARD_FRAME) &&
            entry->timestamp != AV_NOPTS_VALUE)
            listed.push_back({entry->timestamp, entry->pos});
    }
    if (listed.empty()) return AVERROR_INVALIDDATA;
    if (demuxer == "matroska,webm") {
        // Cue times are the keyframes' own times.
        for (const Listed& entry : listed) extent.Keyframes.push_back(entry.Time);
        return 0;
    }
    // An ASF index lists the keyframe of each second at that second, and FLV metadata the keyframes' times in
    // whole seconds: the time is read from the keyframe the listed position holds.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.Position < b.Position; });
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [](const Listed& a, const Listed& b) { return a.Position == b.Position; }),
                 listed.end());
    if (listed.size() > kMaxKeyframesToTime) return AVERROR_INVALIDDATA;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return AVERROR(ENOMEM);
    for (const Listed& entry : listed) extent.Keyframes.push_back(KeyframeTimeAt(format, streamIndex, entry.Time, *packet));
    av_packet_free(&packet);
    return 0;
}

// Reads from the last listed keyframe to the end of the file. The list is borne out only where that keyframe
// is a packet there, the file reads on cleanly to its end, and the packets reach the latest listed time.
// Many more keyframes after it mean that the list (of a damaged file, or of another stream) is no index of
// this one. A list of keyframes only takes the keyframes and the end found on the way; a list of every
// packet is the stream, and its times may be decode times: its keyframe then shows at or after the time.
int ConfirmListFromItsLastKeyframe(AVFormatContext& format, int streamIndex, int64_t frameDuration,
                                   int64_t latestListed, bool listsEveryPacket, StreamExtent& extent) {
    const int64_t lastKeyframe = extent.Keyframes.back();
    if (int result = av_seek_frame(&format, streamIndex, lastKeyframe, AVSEEK_FLAG_BACKWARD); result < 0) return result;
    StreamExtent tail;
    bool endedCleanly = false;
    if (int result = ReadPackets(format, streamIndex, frameDuration, tail, {}, {-1, lastKeyframe}, &endedCleanly);
        result < 0)
        return result;
    const bool keyframeThere = std::any_of(tail.Keyframes.begin(), tail.Keyframes.end(), [&](int64_t time) {
        return listsEveryPacket ? time >= lastKeyframe : time == lastKeyframe;
    });
    if (!endedCleanly || tail.Empty() || tail.End <= latestListed || !keyframeThere) return AVERROR_INVALIDDATA;
    if (tail.LongestStill > extent.LongestStill) {
        extent.LongestStill = tail.LongestStill;
        extent.StillFrom = tail.StillFrom;
    }
    if (listsEveryPacket) {
        // The list gives no durations: the last packet's own ends the stream.
        const int64_t lastStart = SaturatingAdd(extent.End, -frameDuration);
        if (tail.LastDuration > 0) extent.End = SaturatingAdd(lastStart, tail.LastDuration);
        NoteStill(extent, lastStart, extent.End);
        return 0;
    }
    extent.First = std::min(extent.First, tail.First);
    extent.End = std::max(extent.End, tail.End);
    extent.Keyframes.insert(extent.Keyframes.end(), tail.Keyframes.begin(), tail.Keyframes.end());
    SortAndThin(extent.Keyframes);
    return 0;
}

}  // namespace

int ReadIndexedExtent(AVFormatContext& format, int streamIndex, int64_t frameDuration, StreamExtent& extent) {
    extent = {};
    const std::string demuxer = DemuxerName(format);
    if (ListsEveryPacket(demuxer)) {
        if (int result = ExtentFromEveryPacket(*format.streams[streamIndex], frameDuration, extent); result < 0)
            return result;
        OnlyStreamWanted(format, streamIndex);
        // The last entry's time is its packet's start: the packet must be there.
        return ConfirmListFromItsLastKeyframe(format, streamIndex, frameDuration,
                                              SaturatingAdd(extent.End, -frameDuration), true, extent);
    }
    OnlyStreamWanted(format, streamIndex);
    // The start, from the packets the demuxer has already read ahead.
    if (int result = ReadPackets(format, streamIndex, frameDuration, extent, {}, {kStartPackets}); result < 0)
        return result;
    if (extent.Empty()) return AVERROR_INVALIDDATA;
    if (int result = ListedKeyframes(format, streamIndex, extent); result < 0) return result;
    SortAndThin(extent.Keyframes);
    if (int result =
            ConfirmListFromItsLastKeyframe(format, streamIndex, frameDuration, extent.Keyframes.back(), false, extent);
        result < 0)
        return result;
    extent.MarksKeyframes = true;
    return 0;
}

int ScanExtent(AVFormatContext& format, int streamIndex, int64_t frameDuration, StreamExtent& extent,
               const ReadProgress& progress) {
    extent = {};
    OnlyStreamWanted(format, streamIndex);
    const int result = ReadPackets(format, streamIndex, frameDuration, extent, progress, {});
    SortAndThin(extent.Keyframes);
    if (result == 0 && progress && !progress(1.0)) return AVERROR_EXIT;
    return result;
}

}  // namespace platform::video
