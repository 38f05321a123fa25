// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/atomic_save.h"

#include <cstdio>
#include <random>

namespace qvf::files {

namespace fs = std::filesystem;

fs::path LinkTarget(const fs::path& name) {
    fs::path path = name;
    std::error_code ec;
    // At most 40 hops, so a link loop ends; a relative link target is taken from the link's own
    // folder.
    for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        // A link that cannot be read ends the walk at the last path reached.
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    // After 40 hops the returned path may still be a link.
    return path;
}

namespace {

// ".NAME.XXXXXXXX.part" beside the target, made here so that no other file of that name can exist.
fs::path MakeTemporaryBeside(const fs::path& target, SaveSteps& steps) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // Each attempt uses a new random value written as eight hex digits.
        std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(random()));
        const fs::path name = target.parent_path() / ("." + target.filename().string() + suffix);
        // CreateNew fails on an existing name, so the loop tries another name.
        if (steps.CreateNew(name)) return name;
    }
    throw SaveError("cannot make a temporary file in its folder: every name tried exists");
}

}  // namespace

AtomicSave::AtomicSave(const fs::path& target, SaveSteps& steps)
    : steps_(steps), target_(LinkTarget(target)), temporary_(MakeTemporaryBeside(target_, steps)) {
    // The token lets Forget drop the remembered temporary after a commit or discard.
    token_ = steps_.Remember(temporary_);
}

AtomicSave::~AtomicSave() { Discard(); }

void AtomicSave::Discard() {
    // An empty path marks a save already committed or discarded, so the destructor after either
    // does nothing.
    if (temporary_.empty()) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
    steps_.Forget(token_);
    temporary_.clear();
}

void AtomicSave::Commit() {
    try {
        steps_.Sync(temporary_);
        std::error_code ec;
        const fs::file_status old = fs::status(target_, ec);
        // The old file's permissions are copied to the temporary before the rename, so replacing
        // it keeps its mode; errors here are ignored.
        if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
        steps_.Rename(temporary_, target_);
    } catch (...) {
        // Any failure removes the temporary and rethrows, leaving the target as it was.
        Discard();
        throw;
    }
    steps_.Forget(token_);
    temporary_.clear();
}

void SaveWholeFile(const fs::path& target, std::string_view bytes, SaveSteps& steps) {
    AtomicSave save(target, steps);
    // If Write throws, the destructor discards the temporary and the target is untouched.
    steps.Write(save.TemporaryPath(), bytes);
    save.Commit();
}

}  // namespace qvf::files
