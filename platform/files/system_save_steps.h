// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operating system's steps for a file save (see files/atomic_save.h): exclusive creation, fsync of the
// file and of its folder, rename.
//
// Temporary files of saves in progress are listed for a fatal signal: RemoveTemporariesNow, which is safe
// to call from a signal handler, deletes them before the process ends.

#include "files/atomic_save.h"

namespace qvf::files {

class SystemSaveSteps : public SaveSteps {
public:
    bool CreateNew(const std::filesystem::path& path) override;
    void Write(const std::filesystem::path& temporary, std::string_view bytes) override;
    void Sync(const std::filesystem::path& temporary) override;
    void Rename(const std::filesystem::path& temporary, const std::filesystem::path& target) override;
    int Remember(const std::filesystem::path& temporary) override;
    void Forget(int token) override;
};

// The steps every program saves with.
SaveSteps& RealSaveSteps();

// Deletes every temporary file of a save not yet committed or discarded. Async-signal-safe.
void RemoveTemporariesNow();

}  // namespace qvf::files
