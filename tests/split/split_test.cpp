// SPDX-License-Identifier: GPL-2.0-or-later
// The split's own parts, driven without a window: PNG files that libpng reads back to the same pixels, the
// threaded pipeline handing back every frame in order whatever its workers do, WAV files that match their
// blocks, and whole runs with and without a stop.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "png/pixel_deflate.h"
#include "png/png_writer.h"
#include "split/png_pipeline.h"
#include "split/split_job.h"
#include "split/wav_file.h"
#include "tests/support/split_outputs.h"
#include "tests/support/temp_dir.h"

namespace qvf::test {
namespace {

namespace fs = std::filesystem;

// A picture whose pixels all differ from their neighbours in a way that a channel swap or a row offset shows.
Picture Pattern(uint32_t width, uint32_t height, uint32_t seed) {
    // Each byte is i*7 + seed*31 + i/97, cut to 8 bits. With seed 1, byte 0 is 31, byte 1 is 38
    // and byte 97 is 711 mod 256 = 199. The i/97 term shifts the run every 97 bytes, so the
    // sequence has no period that a row width matches.
    Picture p(width, height);
    for (size_t i = 0; i < p.Pixels.size(); ++i) p.Pixels[i] = uint8_t(i * 7 + seed * 31 + i / 97);
    return p;
}

// Every call writes to the same name in `dir`, overwriting the last picture, and then reads it
// back with libpng through ReadPng.
PngFacts DecodePng(std::span<const uint8_t> file, const fs::path& dir, const std::string& name) {
    WriteWholeFile(dir / name, {file.begin(), file.end()});
    return ReadPng(dir / name);
}

TEST(PngWriter, EveryPictureDecodesToItsPixels) {
    TempDir dir;
    qvf::PngWriter writer;  // one writer for all: nothing of a picture may stay for the next
    const struct {
        uint32_t Width, Height;
        size_t Padding;  // bytes after each row in the caller's buffer
    } cases[] = {{256, 192, 0}, {1, 1, 0}, {3, 5, 0}, {256, 1, 0}, {7, 9, 13}, {256, 192, 5}, {1, 1, 0}};
    // The seed goes up before each case, so the last 1x1 case repeats an earlier size with
    // different pixels. It comes after the larger pictures that passed through the same writer.
    uint32_t seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " +" + std::to_string(c.Padding));
        const Picture picture = Pattern(c.Width, c.Height, ++seed);
        // The caller's row pitch, for example 7*3 + 13 = 34 bytes for the 7x9 case with 13 bytes
        // of padding.
        const size_t stride = size_t(c.Width) * 3 + c.Padding;
        // The padding keeps the 0xEE fill, so if the writer read it as pixels, the decoded bytes
        // would differ from the pattern.
        std::vector<uint8_t> buffer(stride * c.Height, 0xEE);
        for (uint32_t y = 0; y < c.Height; ++y) {
            // Only the width*3 pixel bytes go in, at y*stride. The bytes after them stay as
            // padding.
            std::copy_n(picture.Row(y), size_t(c.Width) * 3, buffer.begin() + long(y * stride));
        }
        const PngFacts png = DecodePng(writer.Encode(buffer.data(), c.Width, c.Height, stride), dir.path(), "p.png");
        EXPECT_EQ(png.Width, c.Width);
        EXPECT_EQ(png.Height, c.Height);
        EXPECT_EQ(png.BitDepth, 8);
        EXPECT_EQ(png.ColourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(png.Interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(png.DeflateLevelField, 0);  // the fastest setting
        // An exact byte match, so a wrong stride, a shifted row or swapped channels fails here.
        EXPECT_TRUE(png.Bgr == picture.Pixels);
    }
    // Zero width or zero height is refused with runtime_error before the buffer is used.
    EXPECT_THROW(writer.Encode(nullptr, 0, 10, 0), std::runtime_error);
    EXPECT_THROW(writer.Encode(nullptr, 10, 0, 30), std::runtime_error);
}

// PNG image data of a picture `width` pixels wide: rows of a filter byte and pixels drawn from `colours`
// colours, each pixel repeating the one before with chance `repeat` and the one above with chance `above`.
std::vector<uint8_t> PictureRows(uint32_t width, uint32_t height, uint32_t colours, double repeat, double above,
                                 uint32_t seed) {
    // A fixed seed for each case keeps every run's rows the same.
    std::mt19937 random(seed);
    std::vector<uint32_t> palette(colours);
    for (uint32_t& c : palette) c = random() & 0xFFFFFF;
    // One filter byte, then three bytes per pixel: 769 bytes for a row 256 pixels wide.
    const size_t rowBytes = 1 + size_t(width) * 3;
    std::vector<uint8_t> rows(rowBytes * height);
    std::uniform_real_distribution<double> chance(0, 1);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows.data() + y * rowBytes;
        row[0] = uint8_t(y % 5);  // any filter byte is carried as it is
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = row + 1 + 3 * size_t(x);
            // One roll picks the pixel's source. With repeat 0.6 and above 0.3, a roll of 0.5
            // copies the left pixel, 0.7 copies the pixel above, and 0.95 draws from the palette.
            // At x = 0 the left copy is skipped, so a low roll falls to the copy from above.
            const double roll = chance(random);
            if (x > 0 && roll < repeat) {
                std::copy_n(px - 3, 3, px);
            } else if (y > 0 && roll < repeat + above) {
                // One row back is rowBytes earlier, at the same pixel.
                std::copy_n(px - rowBytes, 3, px);
            } else {
                const uint32_t c = palette[random() % colours];
                // The colour's low byte is stored first.
                px[0] = uint8_t(c), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c >> 16);
            }
        }
    }
    return rows;
}

TEST(PixelDeflater, ZlibInflatesEveryPictureToItsBytes) {
    const struct {
        const char* What;
        uint32_t Width, Height, Colours;
        double Repeat, Above;
    } cases[] = {
        {"a movie frame: few colours, runs and rows alike", 256, 192, 64, 0.6, 0.3},
        {"one colour: the longest matches, cut at the row's end", 256, 192, 1, 0, 0},
        {"noise: stored blocks, more than one", 256, 192, 1u << 24, 0, 0},
        {"rows repeating from far back, beyond the window", 64, 400, 4, 0.2, 0.79},
        {"rows longer than the window", 11000, 3, 16, 0.5, 0.4},
        {"two colours, no repeats asked", 256, 64, 2, 0, 0},
        {"one pixel", 1, 1, 4, 0, 0},
        {"rows too short for a match", 1, 50, 3, 0, 0.5},
        {"two pixels a row", 2, 50, 3, 0.5, 0.5},
        {"one row", 256, 1, 8, 0.5, 0},
    };
    qvf::PixelDeflater deflater;  // one for all: nothing of a picture may stay for the next
    uint32_t seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<uint8_t> rows = PictureRows(c.Width, c.Height, c.Colours, c.Repeat, c.Above, ++seed);
        const size_t rowBytes = 1 + size_t(c.Width) * 3;
        // Bound gives the output space for `c.Height` rows of `rowBytes` each. Compress must not
        // need more.
        std::vector<uint8_t> stream(qvf::PixelDeflater::Bound(rowBytes, c.Height));
        const size_t size = deflater.Compress(rows.data(), rowBytes, c.Height, stream.data(), stream.size());
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, stream.size());
        // 0x78 is the zlib header byte for deflate with a 32K window.
        EXPECT_EQ(stream[0], 0x78);
        // The top two bits of the second header byte are zlib's level field.
        EXPECT_EQ((stream[1] >> 6), 0);  // the fastest setting
        // One spare byte means a stream that inflates past the rows shows up as a wrong length
        // rather than filling the buffer exactly.
        std::vector<uint8_t> inflated(rows.size() + 1);
        uLongf length = uLongf(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), uLong(size)), Z_OK);
        inflated.resize(length);
        EXPECT_TRUE(inflated == rows);
        // The size check covers only the low-colour cases over 1000 bytes. Noise and the one-pixel
        // picture cannot be expected to shrink.
        if (c.Colours <= 64 && rows.size() > 1000) {
            EXPECT_LT(size, rows.size() / 3) << "should shrink";
        }
    }
    // Three rows of zero bytes each, with not even a filter byte. The stream must still be valid
    // zlib that inflates to nothing.
    std::vector<uint8_t> empty(qvf::PixelDeflater::Bound(0, 3));
    const uint8_t nothing = 0;
    const size_t size = deflater.Compress(&nothing, 0, 3, empty.data(), empty.size());
    uLongf length = 1;
    uint8_t inflated = 0;
    EXPECT_EQ(uncompress(&inflated, &length, empty.data(), uLong(size)), Z_OK) << "rows of no bytes";
    EXPECT_EQ(length, 0u);
    // One byte short of Bound for a single 7-byte row. Compress reports this by returning 0.
    std::vector<uint8_t> small(qvf::PixelDeflater::Bound(7, 1) - 1);
    const std::vector<uint8_t> row(7, 0);
    EXPECT_EQ(deflater.Compress(row.data(), 7, 1, small.data(), small.size()), 0u) << "too small an output";
}

TEST(PixelDeflater, CodeLengthsFitTheLimitAndFormCompleteCodes) {
    std::vector<uint32_t> fibonacci{1, 1};
    while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
    const struct {
        const char* What;
        std::vector<uint32_t> Frequencies;
        int MaxBits;
    } cases[] = {
        {"Fibonacci frequencies: plain Huffman codes would be 29 bits long", fibonacci, 15},
        {"Fibonacci frequencies, 7-bit limit", std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 19), 7},
        {"one symbol used", {0, 0, 5, 0}, 15},
        {"none used", {0, 0, 0}, 15},
        {"equal frequencies", std::vector<uint32_t>(286, 9), 15},
        {"unused symbols between", {7, 0, 0, 1, 0, 300, 2, 0}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const int count = int(c.Frequencies.size());
        // 99 is above every MaxBits in use, so any length that CodeLengths leaves unset fails the
        // first check.
        std::vector<uint8_t> lengths(c.Frequencies.size(), 99);
        qvf::PixelDeflater::CodeLengths(c.Frequencies.data(), count, c.MaxBits, lengths.data());
        // The Kraft sum adds 2^-length over the coded symbols. It is exactly 1 for a complete
        // prefix code, for example lengths 1, 2, 2 give 0.5 + 0.25 + 0.25.
        double kraft = 0;
        int coded = 0;
        for (int s = 0; s < count; ++s) {
            EXPECT_LE(lengths[s], c.MaxBits);
            if (c.Frequencies[s] > 0) {
                EXPECT_GT(lengths[s], 0) << "symbol " << s;
            }
            if (lengths[s]) kraft += std::ldexp(1.0, -lengths[s]), ++coded;
            for (int t = 0; t < count; ++t) {
                // A more frequent symbol may never get a longer code than a less frequent symbol
                // that is coded.
                if (c.Frequencies[s] > c.Frequencies[t] && lengths[t]) {
                    EXPECT_LE(lengths[s], lengths[t]);
                }
            }
        }
        // Even with one symbol used or none, two lengths must be set, so the code stays complete,
        // for example two 1-bit codes.
        EXPECT_GE(coded, 2);
        EXPECT_EQ(kraft, 1.0) << "the code must be complete";
    }
}

// What a pipeline's workers wrote, frame by frame; it fails the test when two frames are written at once.
struct WrittenFrames {
    // The frame numbers in the order the writer was called.
    std::vector<uint32_t> Frames;
    // Copies of the spans, kept for checking after the call returns.
    std::vector<std::vector<uint8_t>> Blocks;
    std::vector<std::vector<uint8_t>> Pngs;
    // Counts the calls that are inside the writer right now. It is atomic because workers call in
    // from their own threads.
    std::atomic<int> Writing{0};
    std::optional<uint32_t> FailAt;  // the writer throws on this frame

    // The lambda keeps `this`, so the WrittenFrames must outlive the pipeline. The tests declare
    // it first so it is destroyed last.
    PngPipeline::FrameWriter Writer() {
        return [this](uint32_t frame, std::span<const uint8_t> block, std::span<const uint8_t> png) {
            EXPECT_EQ(++Writing, 1) << "two frames written at once";
            if (FailAt == frame) {
                // The count is dropped before the throw, so a later call is not reported as
                // overlapping.
                --Writing;
                throw WriteError("f.png", "disk full");
            }
            Frames.push_back(frame);
            Blocks.emplace_back(block.begin(), block.end());
            Pngs.emplace_back(png.begin(), png.end());
            --Writing;
        };
    }
};

TEST(PngPipeline, WritesEveryFrameInOrderWhateverTheWorkers) {
    TempDir dir;
    std::vector<Picture> pictures;
    // Heights of 1 + (n % 7) * 20 rows, that is 1, 21, … 121, so the pictures differ in size.
    for (uint32_t n = 0; n < 40; ++n) pictures.push_back(Pattern(256, 1 + n % 7 * 20, n));
    // Every pairing of worker count and queue depth is run on the same 40 pictures.
    for (unsigned workers : {1u, 2u, 4u}) {
        for (size_t depth : {size_t(1), size_t(3), size_t(10)}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, depth " + std::to_string(depth));
            WrittenFrames written;
            PngPipeline pipeline(workers, depth, written.Writer());
            for (uint32_t n = 0; n < pictures.size(); ++n) {
                // Frame n's block is n + 1 bytes long, so a block attached to the wrong frame
                // shows in its length.
                const std::vector<uint8_t> block(n + 1, 0xAB);
                pipeline.Submit(n, block, pictures[n]);
            }
            // The checks below expect all 40 frames to be written once Finish returns.
            pipeline.Finish();
            EXPECT_EQ(pipeline.FramesWritten(), pictures.size());
            ASSERT_EQ(written.Frames.size(), pictures.size());
            for (uint32_t n = 0; n < pictures.size(); ++n) {
                // ASSERT stops at the first frame out of place, before the other vectors are
                // compared at that index.
                ASSERT_EQ(written.Frames[n], n);
                EXPECT_EQ(written.Blocks[n], std::vector<uint8_t>(n + 1, 0xAB));
                EXPECT_TRUE(DecodePng(written.Pngs[n], dir.path(), "f.png").Bgr == pictures[n].Pixels) << "frame " << n;
            }
        }
    }
}

TEST(PngPipeline, AFailedFrameStopsTheWritingWhenItsTurnComes) {
    const Picture good = Pattern(16, 16, 1);
    // A 0x0 picture, which Encode refuses as the PngWriter test shows.
    const Picture empty(0, 0);
    const struct {
        const char* What;
        bool EmptyPicture;  // frame 1 cannot be encoded
        bool WriterFails;   // writing frame 1 fails
    } cases[] = {{"a picture that cannot be encoded", true, false}, {"a file that cannot be written", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WrittenFrames written;
        // With FailAt set to 1, the writer throws WriteError on frame 1 after frame 0 is stored.
        if (c.WriterFails) written.FailAt = 1;
        PngPipeline pipeline(2, 4, written.Writer());
        pipeline.Submit(0, {}, good);
        pipeline.Submit(1, {}, c.EmptyPicture ? empty : good);
        // Frame 1's failure surfaces at the next call after it is known: Submit of frame 2 or Finish.
        EXPECT_THROW(
            {
                pipeline.Submit(2, {}, good);
                pipeline.Finish();
            },
            std::runtime_error);
        // Frame 0 is written, and frame 2 never is, even though it was submitted.
        EXPECT_EQ(written.Frames, std::vector<uint32_t>{0});
        EXPECT_EQ(pipeline.FramesWritten(), 1u);
        // Once failed, the pipeline refuses new frames.
        EXPECT_THROW(pipeline.Submit(3, {}, good), std::runtime_error) << "nothing more is taken";
        EXPECT_EQ(written.Frames, std::vector<uint32_t>{0});
    }
    // Destroyed with work still queued: the workers stop and are joined.
    WrittenFrames written;
    // Declared after `written`, so it is destroyed first. With one worker, depth 8 and no Finish,
    // the destructor has to deal with the frames still queued.
    PngPipeline pipeline(1, 8, written.Writer());
    for (uint32_t n = 0; n < 8; ++n) pipeline.Submit(n, {}, good);
}

TEST(WavWriter, HeaderMatchesTheSamplesWhetherFinishedOrNot) {
    TempDir dir;
    std::vector<uint8_t> left, right;
    // 3000 samples for each channel.
    GenerateSound(3000, 5, left, right);
    {
        WavWriter wav(dir / "finished.wav", 22050);
        wav.Append(left.data(), right.data(), 1000);
        // The second Append continues at sample 1000, so the file must match a single run of 3000
        // samples.
        wav.Append(left.data() + 1000, right.data() + 1000, 2000);
        wav.Finish();
    }
    // A byte-for-byte comparison of the header and the interleaved samples.
    EXPECT_EQ(ReadWholeFile(dir / "finished.wav"), ExpectedWav(22050, left, right, 3000));
    {
        WavWriter wav(dir / "stopped.wav", 32768);
        // No Finish: only the destructor can bring the header into line with the 1234 samples.
        wav.Append(left.data(), right.data(), 1234);
    }  // a run that failed: the header still says what the file holds
    EXPECT_EQ(ReadWholeFile(dir / "stopped.wav"), ExpectedWav(32768, left, right, 1234));
}

// Keeps the last pass and position reported. It asks to cancel once that pass is the chosen one
// and the position has reached the chosen value, and it never asks when no stop is given.
class Observer : public SplitObserver {
public:
    explicit Observer(std::optional<std::pair<SplitPass, uint32_t>> stopAt = {}) : stopAt_(stopAt) {}
    // The third argument is ignored.
    void ShowPosition(SplitPass pass, uint32_t position, uint32_t) override {
        pass_ = pass;
        position_ = position;
    }
    bool CancelRequested() override { return stopAt_ && stopAt_->first == pass_ && stopAt_->second <= position_; }

private:
    std::optional<std::pair<SplitPass, uint32_t>> stopAt_;
    // Before any report, the observer counts as being in the Sound pass at position 0.
    SplitPass pass_ = SplitPass::Sound;
    uint32_t position_ = 0;
};

TEST(RunSplit, WritesEveryOutputOfEachVersion) {
    // Each of the three file versions, in a fresh folder each time.
    for (uint32_t magic : {kMagicQvf0, kMagicQvf1, kMagicQvf2}) {
        TempDir dir;
        const MovieContents contents = MakeTestMovie(dir / "m.qvf", SmallMovie(magic, 70, 12, 256, 48));
        Observer observer;
        const SplitResult result = RunSplit(dir / "m.qvf", observer);
        EXPECT_EQ(result.Outcome, SplitOutcome::Finished);
        EXPECT_EQ(result.FramesWritten, 70u);
        EXPECT_EQ(result.BlocksWritten, 12u);
        EXPECT_FALSE(result.SoundProblem);
        ExpectSplitOutputs(dir / "m.qvf", contents, 32768);
    }
}

TEST(RunSplit, AStopDuringTheFramesKeepsWhatWasWritten) {
    TempDir dir;
    MakeTestMovie(dir / "m.qvf", SmallMovie(kMagicQvf1, 150, 4, 256, 32));
    // The stop is asked for once the Frames pass reports position 64.
    Observer observer(std::pair{SplitPass::Frames, 64u});
    const SplitResult result = RunSplit(dir / "m.qvf", observer);
    EXPECT_EQ(result.Outcome, SplitOutcome::Cancelled);
    // Frames still queued or being encoded when the stop comes are not counted, so exactly 64 are
    // written.
    EXPECT_EQ(result.FramesWritten, 64u);
    // Two files for each of the 64 written frames: 128 in all.
    EXPECT_EQ(FolderListing(SplitOutputsFor(dir / "m.qvf").FrameFolder).size(), 128u);
}

}  // namespace
}  // namespace qvf::test
