// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/ffmpeg_cli.h"

#include <set>

#include <cstdlib>

namespace qvf::test {

namespace {

// One word for the shell: in single quotes, a quote inside written as '\''.
std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

int RunFfmpeg(const std::vector<std::string>& arguments) {
    std::string command = "ffmpeg -y -nostdin -loglevel error";
    for (const std::string& a : arguments) command += " " + Quoted(a);
    return std::system(command.c_str());
}

const std::filesystem::path& MadeOnce(const std::filesystem::path& file,
                                      const std::function<void(const std::filesystem::path&)>& make) {
    static std::set<std::filesystem::path> made;
    const auto [at, first] = made.insert(file);
    if (first) make(file);
    return *at;
}

}  // namespace qvf::test
