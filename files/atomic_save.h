// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One way to replace a file that never leaves it half-written: the new contents go to a temporary file
// with a unique name beside the target (beside the link's target when the name is a symbolic link), which
// is flushed to the disk, given the old file's permission bits and renamed over the target. Until the
// rename, the old file stays as it was; on any failure the temporary file is removed. The settings file and
// the movie are both saved this way.
//
// The steps that touch the disk come from the caller (the system's own, platform/files/system_save_steps.h,
// or a test's that fail where a real disk would), so this file is plain C++.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qvf::files {

// Says which step failed and why; the caller names the file.
class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The steps of a save that touch the disk.
class SaveSteps {
public:
    virtual ~SaveSteps() = default;
    // Makes `path` as a new, empty file. Returns false when a file of that name exists already; throws
    // SaveError on any other failure.
    virtual bool CreateNew(const std::filesystem::path& path) = 0;
    // Writes `bytes` to the (empty) temporary file.
    virtual void Write(const std::filesystem::path& temporary, std::string_view bytes) = 0;
    // Makes the written bytes durable.
    virtual void Sync(const std::filesystem::path& temporary) = 0;
    virtual void Rename(const std::filesystem::path& temporary, const std::filesystem::path& target) = 0;
    // A temporary file now exists and should not outlive the process; returns a token for Forget.
    virtual int Remember(const std::filesystem::path& temporary) {
        (void)temporary;
        return -1;
    }
    // The temporary file remembered under `token` is gone (renamed or removed).
    virtual void Forget(int token) { (void)token; }
};

// A save in progress. The temporary file exists (empty) once this is made; the caller fills it through
// SaveSteps::Write, or by opening TemporaryPath() itself (the movie writer does). Commit replaces the
// target; destroying an uncommitted save removes the temporary file.
class AtomicSave {
public:
    // Throws SaveError when no temporary file can be made beside the target.
    AtomicSave(const std::filesystem::path& target, SaveSteps& steps);
    ~AtomicSave();
    AtomicSave(const AtomicSave&) = delete;
    AtomicSave& operator=(const AtomicSave&) = delete;

    // The file a link named as target points to, or the target itself.
    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    // Syncs the temporary file, gives it the old file's permission bits and renames it over the target.
    // Throws SaveError (and removes the temporary file) when a step fails.
    void Commit();

private:
    void Discard();

    SaveSteps& steps_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int token_ = -1;  // what the steps remember the temporary file by
};

// What a name that is a symbolic link points to (through every link in turn), or the name itself.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

// Replaces `target` with `bytes`. Throws SaveError saying what failed; the old file then stays whole.
void SaveWholeFile(const std::filesystem::path& target, std::string_view bytes, SaveSteps& steps);

}  // namespace qvf::files
