// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/version/suite_version.h"

#include "suite_version_text.h"

namespace platform {

// Returns a new string copy of the QVF_SUITE_VERSION_TEXT macro from the included
// suite_version_text.h.
std::string SuiteVersion() { return QVF_SUITE_VERSION_TEXT; }

// The program name comes first, unchanged; "tool" gives "tool (QVF suite) " followed by
// SuiteVersion().
std::string VersionLine(const std::string& program) { return program + " (QVF suite) " + SuiteVersion(); }

}  // namespace platform
