// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/process/environment.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    // An empty name is refused before getenv is asked, so ExpandEnvironmentText keeps "%%" as
    // written.
    if (name.empty()) return std::nullopt;
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string ExpandEnvironmentText(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        if (open == std::string::npos) break;
        // With HOME=/h, "a%HOME%b" appends "a", then "/h", and the final append adds "b", giving
        // "a/hb".
        const size_t close = text.find('%', open + 1);
        if (close == std::string::npos) break;
        out.append(text, pos, open - pos);
        const auto value = EnvironmentVariable(text.substr(open + 1, close - open - 1));
        if (value)
            out += *value;
        else
            out.append(text, open, close - open + 1);
        // Scanning goes on after the closing '%', so an inserted value is never expanded again.
        pos = close + 1;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace platform
