// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/flvfilter_setup/installer_test_support.h"

#include <QApplication>
#include <QtGlobal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace flvfilter_setup::test {

namespace {

// Widgets, message processing and queued calls all need the one application object.
class QtApplication final : public ::testing::Environment {
public:
    // Google Test runs a global environment's SetUp before the first test and its TearDown after
    // the last, so one QApplication serves the whole run. The platform variable is set first
    // because the platform plugin is chosen when the application is constructed.
    void SetUp() override {
        // Headless unless told otherwise, also where the runner's environment does not say so.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // These are static because QApplication keeps references to argc and argv, so they must
        // outlive app_.
        static int argc = 1;
        static char name[] = "flvfilter_setup_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        // Tests close and hide windows; this keeps closing the last window from asking the
        // application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registration runs during static initialisation, before main runs the tests; Google Test takes
// ownership of the environment, and the variable exists only to make the call.
[[maybe_unused]] ::testing::Environment* const g_qtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

}  // namespace

// The old value is kept only when the variable was set, so the destructor can tell "unset" from
// "set to empty" and restore exactly one of them.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    if (value)
        qputenv(name, QByteArray::fromStdString(*value));
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        qputenv(name_.constData(), *old_);
    else
        qunsetenv(name_.constData());
}

// The old folder is read before the change; if the change throws, no object exists and nothing is
// restored.
ScopedCurrentPath::ScopedCurrentPath(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
}

ScopedCurrentPath::~ScopedCurrentPath() {
    // The error_code overload keeps the destructor from throwing when the old folder has gone.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte, so "\r\n" written is "\r\n" read back.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteScript(const std::filesystem::path& path, const std::string& body) {
    WriteText(path, "#!/bin/sh\n" + body);
    // The permission bits are added to the file's existing ones, not put in their place.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    // A missing file reads as no lines. getline drops each '\n' but keeps any '\r', and a trailing
    // newline adds no empty line: "a\nb\n" gives {"a", "b"}.
    std::istringstream in(ReadText(path).value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace flvfilter_setup::test
