// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Small source videos for tests, made in the test run by the ffmpeg CLI that the setup installs.

#include <string>
#include <vector>

namespace qvf::test {

// Runs `ffmpeg -y -nostdin -loglevel error ARGUMENTS...` (each argument passed as one word). Returns the
// exit status (0 when it worked).
int RunFfmpeg(const std::vector<std::string>& arguments);

}  // namespace qvf::test
