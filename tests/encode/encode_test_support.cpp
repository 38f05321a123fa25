// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/encode/encode_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "codecs/movie_readers.h"
#include "extset/startup_setting.h"
#include "platform/files/system_save_steps.h"

namespace qvf::test {

// Source and output both sit in `folder`; the settings come from StartupSetting for the source,
// and brightness is then set to 100.
encode::EncodeJob JobFor(const TempDir& folder, const source::TSourceVideoInfo& source) {
    encode::EncodeJob job;
    job.Source = folder / "clip.avi";
    job.Output = folder / "clip.qvf";
    job.Setting = StartupSetting(source);
    job.Setting.Bright = 100;
    job.SaveSteps = &files::RealSaveSteps();
    return job;
}

EncodedMovie ReadEncodedMovie(const std::filesystem::path& file) {
    EncodedMovie movie;
    uint32_t size = 0;
    movie.Magic = ReadQvfInfo(file, movie.Info, size);
    EXPECT_NE(movie.Magic, 0u) << file;
    // A zero magic means the header was not read, so the movie comes back with no frames and no
    // sound.
    if (movie.Magic == 0) return movie;
    VideoFrameReader video(file, movie.Info);
    while (video.HasNext()) {
        // The stamp is taken from the head before the body is composed, and the picture and plane
        // are kept even when composing fails.
        movie.Stamps.push_back(video.ReadHead().SampleStamp);
        EXPECT_TRUE(video.ReadBodyAndCompose().ok()) << "frame " << movie.Stamps.size() - 1;
        movie.Pictures.push_back(video.picture());
        movie.Planes.push_back(video.plane());
    }
    AudioBlockReader audio(file, movie.Info);
    while (audio.HasNext()) {
        EXPECT_TRUE(audio.ReadNext().ok());
        // Blocks are appended, so Left and Right end up holding the whole sound in stream order.
        movie.Left.insert(movie.Left.end(), audio.left().begin(), audio.left().end());
        movie.Right.insert(movie.Right.end(), audio.right().begin(), audio.right().end());
    }
    return movie;
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

double Psnr(const Picture& got, const Picture& want) {
    EXPECT_EQ(got.Pixels.size(), want.Pixels.size());
    double squares = 0;
    // Only the common length is compared, and a size mismatch fails the expectation above.
    // Example: 12 bytes each off by 1 give squares 12, and 10·log10(65025·12/12) ≈ 48.1 dB.
    for (size_t i = 0; i < got.Pixels.size() && i < want.Pixels.size(); ++i) {
        const double d = double(got.Pixels[i]) - want.Pixels[i];
        squares += d * d;
    }
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(got.Pixels.size()) / squares);
}

bool PatternAudio::Start(double t) {
    // Example: t = 1.5 at rate 8000 starts at sample 12000.
    position_ = std::llround(t * rate_);
    return true;
}

bool PatternAudio::Read(uint8_t* left, uint8_t* right, size_t n) {
    // A negative limit never fails. With a limit of 100 after 90 samples, asking for 20 fails with
    // nothing written and the position unchanged.
    if (failAfter_ >= 0 && read_ + int64_t(n) > failAfter_) {
        error_ = "cannot read the source: Invalid data found when processing input";
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        left[i] = hasSound_ ? Pattern(position_ + int64_t(i)) : 128;
        right[i] = hasSound_ ? uint8_t(255 - left[i]) : 128;
    }
    position_ += int64_t(n);
    read_ += int64_t(n);
    return true;
}

}  // namespace qvf::test
