// SPDX-License-Identifier: GPL-2.0-or-later
// Encoding many planes on several threads: the blocks are exactly those of one call per plane, whatever
// the number of threads, and a failing job is reported without losing the threads or the finished work.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "codecs/lz77.h"
#include "codecs/plane_batch.h"
#include "codecs/word_lz.h"
#include "tests/core/bench_planes.h"

namespace qvf {
namespace {

using Bytes = std::vector<uint8_t>;

struct Encoder {
    const char* Name;
    PlaneEncoder Encode;
    size_t (*MaxEncodedSize)(size_t);
};

const Encoder kEncoders[] = {
    {"Lz77", Lz77Encode, [](size_t n) { return Lz77MaxEncodedSize(n); }},
    {"WordLz", WordLzEncode, [](size_t n) { return WordLzMaxEncodedSize(n); }},
};

// Planes of every kind the encoders meet (the benchmark planes when they are there), with lengths that
// differ, an empty one among them.
std::vector<Bytes> Inputs() {
    std::vector<Bytes> inputs = test::LoadBenchPlanes(15);
    std::mt19937 rng(11);
    for (size_t n : {size_t(0), size_t(1), size_t(17), size_t(4096), size_t(20000), size_t(49152)}) {
        Bytes b(n);
        const uint32_t alphabet = 1 + rng() % 8;
        for (auto& v : b) v = uint8_t(rng() % alphabet);
        inputs.push_back(std::move(b));
    }
    return inputs;
}

class PlaneBatchTest : public ::testing::TestWithParam<Encoder> {};

TEST_P(PlaneBatchTest, BlocksEqualOneCallPerPlaneForAnyThreadCount) {
    const Encoder& enc = GetParam();
    const std::vector<Bytes> inputs = Inputs();
    std::vector<Bytes> expected;
    for (const auto& in : inputs) {
        Bytes block(enc.MaxEncodedSize(in.size()));
        block.resize(std::max<uint32_t>(4, enc.Encode(in.data(), uint32_t(in.size()), block.data(), block.size())));
        expected.push_back(std::move(block));
    }
    for (unsigned threads : {0u, 1u, 2u, 5u, 64u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::vector<Bytes> blocks;
        std::vector<PlaneEncodeJob> jobs;
        for (const auto& in : inputs) blocks.emplace_back(enc.MaxEncodedSize(in.size()), 0xEE);
        for (size_t k = 0; k < inputs.size(); ++k) {
            jobs.push_back({inputs[k].data(), uint32_t(inputs[k].size()), blocks[k].data(), blocks[k].size(), 12345});
        }
        EncodePlanes(enc.Encode, jobs, threads);
        for (size_t k = 0; k < inputs.size(); ++k) {
            blocks[k].resize(std::max<uint32_t>(4, jobs[k].BlockSize));
            EXPECT_EQ(blocks[k], expected[k]) << "plane " << k;
        }
    }
}

TEST_P(PlaneBatchTest, AFailingJobIsReportedAfterEveryThreadStopped) {
    const Encoder& enc = GetParam();
    Bytes input(5000, 3);
    std::vector<Bytes> blocks(6, Bytes(enc.MaxEncodedSize(input.size())));
    blocks[3].resize(16);  // too small for any block of this input
    std::vector<PlaneEncodeJob> jobs;
    for (auto& block : blocks) jobs.push_back({input.data(), uint32_t(input.size()), block.data(), block.size(), 0});
    for (unsigned threads : {1u, 2u, 4u}) {
        EXPECT_THROW(EncodePlanes(enc.Encode, jobs, threads), std::invalid_argument) << threads << " threads";
    }
}

// A pool's threads serve batch after batch, one that fails included, with the blocks one call per plane gives.
TEST_P(PlaneBatchTest, APoolGivesTheSameBlocksBatchAfterBatchAndGoesOnAfterAFailure) {
    const Encoder& enc = GetParam();
    Bytes input(5000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t((i * 7) % 13 == 0 ? i : 3);
    Bytes expected(enc.MaxEncodedSize(input.size()));
    expected.resize(enc.Encode(input.data(), uint32_t(input.size()), expected.data(), expected.size()));
    PlaneEncodePool pool(3);
    for (int batch = 0; batch < 5; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        std::vector<Bytes> blocks(7, Bytes(enc.MaxEncodedSize(input.size())));
        if (batch == 2) blocks[4].resize(16);  // too small: this batch fails
        std::vector<PlaneEncodeJob> jobs;
        for (auto& block : blocks) jobs.push_back({input.data(), uint32_t(input.size()), block.data(), block.size(), 0});
        if (batch == 2) {
            EXPECT_THROW(pool.Encode(enc.Encode, jobs), std::invalid_argument);
            continue;
        }
        pool.Encode(enc.Encode, jobs);
        for (size_t k = 0; k < jobs.size(); ++k) {
            ASSERT_EQ(jobs[k].BlockSize, expected.size()) << "plane " << k;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), blocks[k].begin())) << "plane " << k;
        }
    }
}

TEST(PlaneBatch, NoJobsIsNothingToDo) {
    EXPECT_NO_THROW(EncodePlanes(Lz77Encode, {}, 4));
}

INSTANTIATE_TEST_SUITE_P(Encoders, PlaneBatchTest, ::testing::ValuesIn(kEncoders),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace qvf
