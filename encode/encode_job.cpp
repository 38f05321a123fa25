#include "encode/encode_job.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "extset/real_text.h"
#include "platform/ini/ini_file.h"

namespace qvf::encode {

namespace fs = std::filesystem;

std::string PathText(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

namespace {

constexpr const char* kSystem = "System";
constexpr const char* kSection = "ExtendSetting";

class SettingsReader {
public:
    explicit SettingsReader(const fs::path& file) : file_(file), ini_(file) {}

    std::string Text(const char* section, const char* key) const {
        const std::optional<std::string> value = ini_.ReadString(section, key);
        if (!value) throw Error(section, key, "missing");
        return *value;
    }
    int32_t Integer(const char* key) const {
        const std::string text = Text(kSection, key);
        const std::optional<int32_t> value = platform::ParseProfileInteger(text);
        if (!value) throw Error(kSection, key, "'" + text + "' is not a whole number");
        return *value;
    }
    // Real numbers are written with a period whatever the locale; blanks around them are allowed.
    double Real(const char* key) const {
        const std::string text = Text(kSection, key);
        const size_t first = text.find_first_not_of(" \t");
        const size_t last = text.find_last_not_of(" \t");
        double value = 0;
        if (first != std::string::npos) {
            const char* begin = text.data() + first;
            const char* end = text.data() + last + 1;
            const auto [at, ec] = std::from_chars(begin, end, value);
            if (ec == std::errc() && at == end && std::isfinite(value)) return value;
        }
        throw Error(kSection, key, "'" + text + "' is not a number");
    }
    EncodeError Error(const char* section, const char* key, const std::string& what) const {
        return EncodeError(PathText(file_) + ": [" + section + "] " + key + ": " + what);
    }

private:
    fs::path file_;
    platform::IniFile ini_;
};

}  // namespace

TExtendSetting StartupSetting(const platform::video::TSourceVideoInfo& source) {
    TExtendSetting setting;
    ResetExtendSetting(setting, source, true, true);
    const std::vector<std::string> rates = FrameRateChoices(source.VideoFrameRate);
    setting.FPS = rates.empty() ? source.VideoFrameRate : FrameRateOfChoice(rates.back(), source.VideoFrameRate);
    return setting;
}

bool IsSettingsFileName(const fs::path& file) {
    std::string extension = PathText(file.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".ini";
}

SettingsFileJob ReadSettingsFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw EncodeError(PathText(file) + ": file not found");
    const SettingsReader in(file);
    const std::string id = in.Text(kSystem, "ID");
    if (id != kExtendSettingId) {
        throw in.Error(kSystem, "ID", "'" + id + "' is not \"" + kExtendSettingId + "\"");
    }
    // The video is found beside the file: a name with a folder in it could point anywhere.
    const std::string name = in.Text(kSystem, "VideoFilename");
    const fs::path video = fs::path(std::u8string(name.begin(), name.end()));
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || video != video.filename() ||
        name == "." || name == "..") {
        throw in.Error(kSystem, "VideoFilename", "'" + name + "' is not a file name without a folder");
    }

    SettingsFileJob job;
    job.Source = file.parent_path() / video;
    TExtendSetting& s = job.Setting;
    s.srcx = in.Integer("srcx");
    s.srcy = in.Integer("srcy");
    s.srcw = in.Integer("srcw");
    s.srch = in.Integer("srch");
    s.dstw = in.Integer("dstw");
    s.dsth = in.Integer("dsth");
    s.Bright = in.Integer("Bright");
    s.StartTimeSec = in.Real("StartTimeSec");
    s.EndTimeSec = in.Real("EndTimeSec");
    s.FPS = in.Real("FPS");
    return job;
}

fs::path DefaultOutput(const fs::path& source, const fs::path& folder) {
    fs::path name = source.filename();
    name.replace_extension(".qvf");
    return folder / name;
}

namespace {

// Output and source (or settings file) are the same file, or would be once the output exists.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec);
}

std::string Seconds(double t) { return FormatSettingReal(t) + " s"; }

}  // namespace

void CheckJob(const EncodeJob& job, const platform::video::TSourceVideoInfo& source) {
    const TExtendSetting& s = job.Setting;
    auto fail = [](const std::string& what) { throw EncodeError(what); };
    const std::string frame = std::to_string(source.VideoWidth) + " x " + std::to_string(source.VideoHeight);
    if (s.srcw <= 0 || s.srch <= 0 || s.srcx < 0 || s.srcy < 0 || int64_t(s.srcx) + s.srcw > source.VideoWidth ||
        int64_t(s.srcy) + s.srch > source.VideoHeight) {
        fail("the clip (" + std::to_string(s.srcx) + ", " + std::to_string(s.srcy) + ", " + std::to_string(s.srcw) +
             " x " + std::to_string(s.srch) + ") does not lie within the " + frame + " frame");
    }
    if (s.dstw != 256 || s.dsth < 1 || s.dsth > 192) {
        fail("the output size " + std::to_string(s.dstw) + " x " + std::to_string(s.dsth) +
             " is not 256 wide and 1 to 192 high");
    }
    if (s.Bright < 0 || s.Bright > 1000) fail("the brightness " + std::to_string(s.Bright) + " % is not 0 to 1000 %");
    if (!(s.FPS > 0 && s.FPS < 256)) fail("the frame rate " + FormatSettingReal(s.FPS) + " is not above 0 and below 256");
    // The settings file writes the stream's length with 15 digits; allow for that rounding.
    const double end = source.StreamLength + 1e-9 * std::max(1.0, source.StreamLength);
    if (!(s.StartTimeSec >= 0 && s.StartTimeSec <= s.EndTimeSec && s.EndTimeSec <= end)) {
        fail("the range " + Seconds(s.StartTimeSec) + " to " + Seconds(s.EndTimeSec) + " does not lie within the " +
             Seconds(source.StreamLength) + " of the video");
    }
    if (OutputFrameCount(s) == 0) {
        fail("the range " + Seconds(s.StartTimeSec) + " to " + Seconds(s.EndTimeSec) + " holds no frame at " +
             FormatSettingReal(s.FPS) + " frames a second");
    }
    if (job.SampleRate < kMinSampleRate || job.SampleRate > kMaxSampleRate) {
        fail("the sample rate " + std::to_string(job.SampleRate) + " Hz is not " + std::to_string(kMinSampleRate) +
             " to " + std::to_string(kMaxSampleRate) + " Hz");
    }
    if (double(s.EndTimeSec - s.StartTimeSec) * job.SampleRate >= 4294967296.0) {
        fail("the range is too long for the movie's sample clock");
    }
    if (job.Tolerance < 0 || job.Tolerance > kMaxTolerance) {
        fail("the tolerance " + std::to_string(job.Tolerance) + " is not 0 to " + std::to_string(kMaxTolerance));
    }
    if (!IsQvfMagic(job.Magic)) fail("unknown movie format");
    if (SameFile(job.Output, job.Source) || (!job.SettingsFile.empty() && SameFile(job.Output, job.SettingsFile))) {
        fail(PathText(job.Output) + ": the movie would overwrite its own source");
    }
}

uint32_t OutputFrameCount(const TExtendSetting& s) {
    const double frames = (s.EndTimeSec - s.StartTimeSec) * s.FPS;
    if (!(frames >= 1)) return 0;
    return frames >= 4294967295.0 ? 4294967295u : uint32_t(frames);
}

double FrameTime(const TExtendSetting& s, uint32_t k) { return s.StartTimeSec + k / s.FPS; }

uint32_t SampleStampOf(uint32_t k, uint32_t sampleRate, double fps) {
    // A rate such as 29.97 has no exact double: let a product that is a whole number in decimal stay one.
    return uint32_t(std::floor(double(k) * sampleRate / fps + 1e-6));
}

uint64_t SoundSampleCount(const TExtendSetting& s, uint32_t sampleRate) {
    const double samples = (s.EndTimeSec - s.StartTimeSec) * sampleRate;
    return samples >= 1 ? uint64_t(samples) : 0;
}

}  // namespace qvf::encode
