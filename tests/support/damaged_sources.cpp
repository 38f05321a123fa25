// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/damaged_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ffmpeg_cli.h"

namespace qvf::test {

void MakeDamagedPngMatroska(const std::filesystem::path& file, int width, int height, int frames,
                            const std::vector<int>& broken) {
    // ffmpeg's testsrc2 generator at 25 frames per second and the given size.
    const std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25";
    // Each frame is stored as a PNG picture in the output file.
    ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", source, "-frames:v", std::to_string(frames), "-c:v", "png", file.string()}), 0);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<size_t> signatures;
    // The search restarts one byte after each hit, so it finds every picture's signature in file
    // order.
    for (size_t at = bytes.find("\x89PNG\r\n"); at != std::string::npos; at = bytes.find("\x89PNG\r\n", at + 1))
        signatures.push_back(at);
    // A signature-like run of bytes outside the pictures would break the one-to-one mapping, so
    // the count must equal the frame count.
    ASSERT_EQ(signatures.size(), size_t(frames));
    // Overwriting the 'P' of the signature spoils only the listed pictures. at() throws for an
    // index beyond the frames.
    for (const int picture : broken) bytes[signatures.at(size_t(picture)) + 1] = 'X';
    // The whole file is written back at its original length.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace qvf::test
