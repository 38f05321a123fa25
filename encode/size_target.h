// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Encoding to a target size: the best movie of at most N bytes. The knob is a ladder of steps from the best
// movie (0) to the smallest, each giving way a little more on what a viewer misses most: fewer palette
// entries a frame, then a gentle denoise of changes under one display level, then the keep tolerance in
// eighths of a step, and last the sound's sample rate. The user's frame rate, clip and range stay as they are.
// The step is found from the estimator's sample runs (each step sized on the same frames), the job is
// encoded once, and encoded again at a further step while the movie comes out over N.
//
// Why this order: a palette cap costs shades a picture with few colours does not have, and noise that the
// display cannot show costs bytes without being seen; the keep tolerance lets visible change go unshown, so
// it comes after them; the sound is heard in every second of the movie, so it gives way last, and only
// where the pictures alone cannot reach the size. Why the rate, the clip and the range stay: they are what
// the user chose to see; a movie that dropped frames or seconds to fit would not be the one asked for. Why
// sample runs first: a guess tried by encoding costs a whole encode, while the runs' pictures, kept, give
// the size at every step for the cost of coding them again. Why a second pass: the runs' estimate can fall
// a few percent low, and a movie over the card's size is useless, so a pass over the target is redone at a
// further step; a pass under it is kept, so the movie lands within 90 to 100 % of the target. A target
// below the last step's estimate is refused before any encoding, with the smallest size, so that the user
// does not wait for a movie that cannot be.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "encode/encode_estimate.h"
#include "encode/encode_run.h"

namespace qvf::encode {

// The picture's steps, best first. With the display quantiser: the palette caps of kPaletteCaps, the
// denoise strengths, then eighths of a tolerance step, so that two neighbouring steps make movies a few
// percent apart; the estimator's steps keep pixels by whole tolerance steps only, so each of those is a step.
constexpr int kPaletteCaps[] = {192, 128, 96};
int QualityStepCount(QuantizerKind quantizer);
// The sound's rates past the picture's last step, highest first (those below the job's rate are steps).
constexpr uint32_t kLowerSoundRates[] = {22050, 16384, 11025, 8192};
// Every step of the job: the picture's, then one for each of kLowerSoundRates below job.SampleRate.
int SizeStepCount(const EncodeJob& job);
// ApplyQualityStep is the one place that says what a step changes. A palette cap or denoise the job
// already asks for stays when the step's is milder; the step's tolerance replaces the job's.
void ApplyQualityStep(EncodeJob& job, int step);

// "1234", "700K", "12M", "1G" (a whole number in decimal; K, M, G: powers of 1024, either case; an optional
// B after them) as bytes; nothing for any other text, 0, or a size past 2^60 bytes.
std::optional<uint64_t> ParseByteSize(const std::string& text);

// A target no step reaches: the estimate at the last step is over it. Says how small the job can get.
class UnreachableSize : public EncodeError {
public:
    UnreachableSize(uint64_t target, uint64_t smallest);
    uint64_t Target;
    uint64_t Smallest;
};

struct TargetSizeResult {
    EncodeResult Encode;   // the movie kept (Outcome Cancelled when cancelled)
    int Step = 0;          // its quality step
    int Passes = 0;        // encodes made
    double Estimate = 0;   // the estimate at its step
    uint32_t SampleRate = 0;  // the movie's sound rate: below the job's when the sound gave way
};

// The estimate of the smallest movie the job makes, from the estimator's runs measured.
uint64_t SmallestEstimate(const EncodeJob& job, const EncodeEstimator& estimator);

// Runs the job (checked by CheckJob) to a movie of at most `target` bytes at job.Output. The observer sees
// one progress over the sample runs and every pass: done of a total that grows by the range's frames when
// another pass is needed. Throws UnreachableSize before any encode when the smallest step's estimate is
// over the target, and EncodeError when even the smallest step's movie is over it; no movie is left then,
// and a cancel leaves none either. Each pass is saved as every movie is: the best so far is kept as a save
// not yet in place (its hidden file goes with a fatal signal) and put in place at the end.
// `helperProbe`: as for EncodeEstimator, a second probe for the sample runs.
TargetSizeResult RunEncodeToSize(const EncodeJob& job, uint64_t target, qvf::source::SourceProbe& probe,
                                 qvf::source::SourceAudio& audio, EncodeObserver& observer,
                                 ProbeMaker helperProbe = {});

}  // namespace qvf::encode
