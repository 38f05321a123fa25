#pragma once
// One way to replace a file that never leaves it half-written: the new contents go to a temporary file
// with a unique name beside the target (beside the link's target when the name is a symbolic link), which
// is flushed to the disk, given the old file's permission bits and renamed over the target. Until the
// rename, the old file stays as it was; on any failure the temporary file is removed. The settings file and
// the movie are both saved this way.
//
// Temporary files still open are listed for a fatal signal: RemoveTemporariesNow, which is safe to call
// from a signal handler, deletes them before the process ends.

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

// The steps of a save that touch the disk. Tests replace them to fail where a real disk would fail (a full
// disk, a rename refused).
class SaveSteps {
public:
    virtual ~SaveSteps() = default;
    // Writes `bytes` to the (empty) temporary file.
    virtual void Write(const std::filesystem::path& temporary, std::string_view bytes);
    // Makes the written bytes durable.
    virtual void Sync(const std::filesystem::path& temporary);
    virtual void Rename(const std::filesystem::path& temporary, const std::filesystem::path& target);
};
SaveSteps& RealSaveSteps();

// A save in progress. The temporary file exists (empty) once this is made; the caller fills it through
// SaveSteps::Write, or by opening TemporaryPath() itself (the movie writer does). Commit replaces the
// target; destroying an uncommitted save removes the temporary file.
class AtomicSave {
public:
    // Throws SaveError when no temporary file can be made beside the target.
    explicit AtomicSave(const std::filesystem::path& target, SaveSteps& steps = RealSaveSteps());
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
    int slot_ = -1;  // in the list of temporaries for RemoveTemporariesNow
};

// What a name that is a symbolic link points to (through every link in turn), or the name itself.
std::filesystem::path LinkTarget(const std::filesystem::path& path);

// Replaces `target` with `bytes`. Throws SaveError saying what failed; the old file then stays whole.
void SaveWholeFile(const std::filesystem::path& target, std::string_view bytes, SaveSteps& steps = RealSaveSteps());

// Deletes every temporary file of a save not yet committed or discarded. Async-signal-safe.
void RemoveTemporariesNow();

}  // namespace qvf::files
