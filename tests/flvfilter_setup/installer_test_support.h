// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the installer's tests share: environment variables and the current folder set for one test and put
// back afterwards, and small file helpers.

#include <QByteArray>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace flvfilter_setup::test {

// The base of every table row: its name names the test case, and a failing case prints as its name.
struct NamedCase {
    const char* name;
};
inline void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

// Sets (or, with nullopt, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& path);
    ~ScopedCurrentPath();
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;

private:
    std::filesystem::path old_;
};

void WriteText(const std::filesystem::path& path, const std::string& text);
// Writes a shell script and makes it executable.
void WriteScript(const std::filesystem::path& path, const std::string& body);
// The whole file, or nullopt when it does not exist.
std::optional<std::string> ReadText(const std::filesystem::path& path);
// The file's lines without their line ends; empty when it does not exist.
std::vector<std::string> ReadLines(const std::filesystem::path& path);

}  // namespace flvfilter_setup::test
