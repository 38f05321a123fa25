// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The process environment as the programs read it.

#include <optional>
#include <string>

namespace platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

// Replaces every %NAME% in `text` by the value of the environment variable NAME. A name that is not set,
// an empty name ("%%") and a '%' without a closing one are kept as written.
std::string ExpandEnvironmentText(const std::string& text);

}  // namespace platform
