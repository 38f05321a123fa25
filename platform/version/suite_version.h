// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The suite's version as every program prints it for --version: the project version, and the git commit
// the build was made from when there is one.

#include <string>

namespace platform {

// e.g. "1.0.0 (git 6325f11a2b3c)"
std::string SuiteVersion();

// "PROGRAM (QVF suite) VERSION"
std::string VersionLine(const std::string& program);

}  // namespace platform
