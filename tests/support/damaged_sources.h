// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Sources with pictures the decoder rejects, made in the test run: PNG pictures in Matroska whose
// signature is broken. The demuxer's parser, which splits the pictures at their signatures, joins a broken
// one to the next: both are lost, and a reader sees one damaged stretch where each broken picture was.

#include <filesystem>
#include <vector>

namespace qvf::test {

// testsrc2 at `width` x `height`, 25 frames a second, `frames` frames; the pictures of the given indices
// are broken. Fails the calling test when the ffmpeg CLI fails.
void MakeDamagedPngMatroska(const std::filesystem::path& file, int width, int height, int frames,
                            const std::vector<int>& broken);

}  // namespace qvf::test
