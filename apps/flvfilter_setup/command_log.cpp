// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/command_log.h"

#include <QFile>
#include <stdexcept>

#include "platform/process/environment.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"

namespace flvfilter_setup {

namespace {

// Shared by LogFileName, AppendLog and RunCommand, and set only by InitLog, so InitLog has to run
// before anything is logged.
std::filesystem::path g_logFileName;

constexpr std::chrono::milliseconds kWaitStep{100};
const char* const kDefaultInterpreter = "/bin/sh";

// An empty ComSpec counts as unset, so the command falls back to kDefaultInterpreter.
std::filesystem::path Interpreter() {
    const auto comSpec = platform::EnvironmentVariable("ComSpec");
    return comSpec && !comSpec->empty() ? std::filesystem::path(*comSpec) : std::filesystem::path(kDefaultInterpreter);
}

}  // namespace

const std::filesystem::path& LogFileName() { return g_logFileName; }

void InitLog(const std::filesystem::path& programPath) {
    g_logFileName = programPath;
    // For example, "/opt/setup/flvfilter_setup_en" becomes "/opt/setup/flvfilter_setup_en.log",
    // and "setup.exe" becomes "setup.log".
    g_logFileName.replace_extension(".log");
    std::error_code ignored;  // a log that cannot be removed is simply appended to
    std::filesystem::remove(g_logFileName, ignored);
}

void AppendLog(const QString& text) {
    QFile log(platform::QStringFromPath(g_logFileName));
    const QByteArray bytes = text.toUtf8();
    // Each call opens, appends and flushes on its own, so every line is on disk before the command
    // it names is started. A short write or a failed flush throws just as a failed open does.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(bytes) != bytes.size() || !log.flush())
        throw std::runtime_error("Cannot write file \"" + g_logFileName.string() + "\". " +
                                 log.errorString().toStdString());
}

QString CommandEndText(const platform::ProcessRun& run) {
    // Exited is checked first, and a Signal of 0 means no signal, so a run with neither gives
    // "ended unseen".
    if (run.Exited) return QString("exit status %1").arg(run.ExitStatus);
    if (run.Signal != 0) return QString("ended by signal %1").arg(run.Signal);
    return "ended unseen";
}

platform::ProcessRun RunCommand(const QString& folder, const QString& command) {
    AppendLog(folder + "\r\n");
    AppendLog(command + "\r\n");
    AppendLog("\r\n");

    // The interpreter gets the command as one argument, exactly as written; the command's own quotes are
    // the interpreter's to read.
    const platform::ProcessStart start{Interpreter(), {"-c", command.toStdString()}, platform::PathFromQString(folder)};
    // Between waits of kWaitStep, ProcessPendingMessages runs, which keeps the window responsive
    // while the command runs.
    const platform::ProcessRun run = platform::RunAndWait(start, kWaitStep, platform::ProcessPendingMessages);
    // The folder, command and blank line are already in the log; nothing about the failed start is
    // added to it.
    if (!run.Started) {
        platform::Prompts().ShowMessage(nullptr, {"変換に失敗しました。", {}, platform::MessageButtons::Ok,
                                                  platform::MessageIcon::Error});
        return run;
    }
    // A successful run adds nothing more to the log.
    if (!run.Succeeded()) {
        QString output = QString::fromUtf8(run.Output.data(), qsizetype(run.Output.size()));
        if (!output.isEmpty() && !output.endsWith('\n')) output += '\n';
        // Old CRLFs are turned into LF first so they do not become "\r\r\n". For example, "a\r\nb"
        // becomes "a\r\nb\n" and then "a\r\nb\r\n". Empty output stays empty, so only the result
        // line and a blank line are logged.
        output.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\n', QStringLiteral("\r\n"));
        AppendLog(CommandEndText(run) + "\r\n" + output + "\r\n");
    }
    return run;
}

}  // namespace flvfilter_setup
