// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Small source videos for tests, made in the test run by the ffmpeg CLI that the setup installs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvf::test {

// Runs `ffmpeg -y -nostdin -loglevel error ARGUMENTS...` (each argument passed as one word). Returns the
// exit status (0 when it worked).
int RunFfmpeg(const std::vector<std::string>& arguments);

// `file`, made by `make` the first time a test of the run asks for it; later asks get it as it is.
const std::filesystem::path& MadeOnce(const std::filesystem::path& file,
                                      const std::function<void(const std::filesystem::path&)>& make);

}  // namespace qvf::test
