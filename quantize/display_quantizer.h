// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The encoder's quantiser: turns each picture of a movie into a frame palette and an index plane that
// come as close to the picture as the console can show, and keeps (index 0) what a viewer would not see
// change.
//
// The console shows a palette entry as 5 bits per channel, value c << 3. So the palette is fitted at those
// levels: every colour is rounded to its nearest level (never truncated), and a picture of at most 254
// such colours is shown exactly as the levels allow. A picture of more colours gets its palette from a
// histogram of level cells: the box with the largest weighted squared error is split, at the place that
// leaves the least error along its widest channel, until there are 254 boxes; a few k-means passes over the
// histogram then refine their means. The previous frame's palette, refined the same way, is tried first and
// kept while it fits about as well as the last fresh cut did (a fresh cut is then not made at all), or
// when it fits nearly as well as a new fresh cut: a still scene keeps its colours.
//
// A changed pixel takes the entry nearest its own colour. It is not dithered: for a given palette the
// nearest entry is the least error, and a dither pattern costs runs in the plane.
//
// Whether a pixel keeps the shown picture is judged against the picture wanted, not against the shown one.
// A pixel whose source stood still since the shown colour was coded from it (every channel within 3) keeps
// it while it is within a slack of the best the display can show for it (its source rounded to the
// nearest levels), and after the palette is made unless a new entry is clearly closer; any other pixel
// keeps when the new entry would not bring it closer by more than the just-noticeable difference, but not
// past the drift bound (6 a channel at tolerance 0) when the new entry is within it. So a source that drifts
// a little each frame is followed, not left behind on an old colour, and with colours the palette can hold
// a shown channel stays within 7 of its source.
// Kept pixels take no part in the palette, which serves the changed ones alone.
//
// One quantiser serves one movie, frame after frame; its buffers are reused.
//
// Why it works this way. A movie is judged on the console's screen, so error is measured at the levels it
// shows, not at 8 bits: a palette fitted at 8 bits and truncated afterwards shifts every colour by half a
// level on average. A frame costs what changes in it, so the keep rule decides the movie's size as much as the
// palette decides its look: judging a kept pixel against the source it must stand for (not against the frame
// before) lets still scenes cost almost nothing without letting a slow change pile up unseen. Measuring a
// still pixel's slack from the best it could show, rather than from its source, spends the bytes where a
// change buys the most: a pixel kept between two levels is no worse for it, one a level off is fixed, so the
// picture gains while the movie shrinks. Two goals pull apart on noisy footage: following the noise is
// closest frame by frame, but makes still areas shimmer; the slack trades the one for the other. The cuts and
// the k-means passes work on the histogram's level cells rather than on pixels, so their cost follows the
// colours in a picture, not its size.

#include <array>
#include <cstdint>
#include <vector>

#include "codecs/video_frame.h"
#include "quantize/frame_pipeline.h"

namespace qvf {

// The level a channel value is shown at when rounded to the nearest: 0, 8, ..., 248.
inline uint8_t NearestDisplayLevel(int value) { return uint8_t(value >= 252 ? 248 : ((value + 4) >> 3) << 3); }

// Multiplies every channel by bright / 100; a colour pushed past white is scaled down as a whole, keeping
// the ratios of its channels (its hue), instead of clipping each channel on its own.
void ApplyBrightnessKeepingHue(Picture& picture, int32_t bright);

// The palette entries a frame may use (1 to 254), and the fewest a cap on them may leave.
constexpr int kMaxPaletteEntries = kHighestFrameIndex + 1;
constexpr int kMinPaletteEntries = 16;

// Whether smooth areas get a pattern fixed in time before quantising: texture instead of flat blotches
// one level apart, at the cost of bytes and a little of the picture's closeness.
enum class DitherKind { None, Fixed };

// The pattern of DitherKind::Fixed: adds to each pixel (all three channels alike, so the hue stays) an
// offset of a 4 x 4 Bayer map fixed to the pixel's place, -3 to 3, less than one display level, where the
// source is smooth: every channel of its four neighbours within 7 of its own. Elsewhere the picture's
// own detail hides the levels, and a pattern would only cost bytes. `dithered` gets the result.
void DitherSmoothAreas(const Picture& source, Picture& dithered);

class DisplayQuantizer {
public:
    // `tolerance` 0..31: the just-noticeable difference and the drift bound grow with it, so a larger
    // value keeps more pixels and makes a smaller movie. Fractions of a step give the sizes between.
    // `entries`: at most this many palette entries a frame (kMinPaletteEntries..kMaxPaletteEntries); fewer
    // map noise and fine shades to fewer indices, so more pixels are kept and the plane codes shorter.
    explicit DisplayQuantizer(double tolerance = 0, DitherKind dither = DitherKind::None,
                              int entries = kMaxPaletteEntries);

    // Codes `wanted` (blue, green, red) as the next frame over `shown`, the picture a reader shows after the
    // previous frame (ignored for the first frame, which codes every pixel), and composes
    // the frame over `shown`. `frame` gets the palette (entries 1 to 254) and the plane (0: keep, else
    // entry). Returns the pixels changed. `shown` must be the size of `wanted`.
    uint32_t Encode(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame);

private:
    struct Cell {
        uint32_t Count = 0;
        uint32_t Sum[3] = {};  // red, green, blue
    };
    struct Item {
        int32_t Colour[3];  // the cell's mean, red, green, blue
        uint32_t Count;
        uint32_t Cell;
    };
    using Palette = std::vector<std::array<int32_t, 3>>;

    // The source of the pixel moved no more than noise since the shown pixel was coded from it.
    bool StoodStill(const Picture& wanted, size_t pixel) const;
    bool WithinDrift(const uint8_t* shown, const uint8_t* wanted) const;
    // Whether a pixel that the pre-pass did not keep keeps its shown colour `shown` (blue, green, red)
    // rather than take `entry` (red, green, blue), judged against its source `wanted`.
    bool Keeps(const uint8_t* shown, const uint8_t* wanted, const std::array<int32_t, 3>& entry, bool still) const;
    // Whether the pre-pass keeps a pixel whose source stood still: its shown colour `shown` near the best the
    // display can show for `wanted` (both blue, green, red).
    bool StillKeeps(const uint8_t* shown, const uint8_t* wanted) const;
    // Marks the pixels whose source stood still and picks the still pixels' slack from how much moves.
    void MarkStillPixels(const Picture& wanted);
    void CountColours(const Picture& wanted, const Picture& shown);
    void MakeItems();
    void SplitBoxes(Palette& palette);
    // Sorts the items of a box along its widest channel; returns where the cut leaves the least error.
    size_t CutBox(size_t begin, size_t end);
    uint64_t Refine(Palette& palette, int passes);  // k-means; returns the final squared error
    void Assign(const Palette& palette, std::vector<uint8_t>& entryOfItem);

    uint32_t EncodeWanted(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame);
    // Makes this frame's palette in fresh_ (empty when no pixel is left to code) and each used cell's entry.
    void ChoosePalette();
    // Writes the plane, and the entries' colours into `shown`; returns the pixels changed.
    uint32_t CodePixels(const Picture& wanted, Picture& shown, FramePaletteAndPlane& frame, const Palette& palette);

    DitherKind dither_;
    uint32_t entries_;  // the most palette entries a frame uses
    Picture dithered_;
    int jnd2_;       // squared distance within which a shown pixel is kept
    int moveMargin2_;  // how much closer (squared) a new entry must bring a moving pixel
    int stillGain4_ = 4;  // this frame's slack for still pixels, by how much of it moves
    bool first_ = true;
    int drift_;      // how far in a channel a kept pixel may be from its source
    // Per pixel, the source colour the shown one was coded from: a source that drifts slowly leaves it,
    // and the pixel is then judged as changed, however little each frame moved.
    Picture sourceOfShown_;
    std::vector<Cell> cells_;
    std::vector<uint32_t> used_;
    std::vector<uint8_t> decided_;  // per pixel: 1 kept already
    std::vector<uint8_t> still_;    // per pixel: 1 its source stood still
    std::vector<Item> items_;
    std::vector<uint8_t> entryOfItem_;
    std::vector<uint8_t> entryOfCell_;
    Palette previousPalette_, fresh_, warm_;
    double freshErrorPerPixel_ = 0;  // of the last fresh cut
};

}  // namespace qvf
