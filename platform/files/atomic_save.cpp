#include "platform/files/atomic_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace qvf::files {

namespace fs = std::filesystem;

namespace {

// The temporaries of saves in progress, for RemoveTemporariesNow. A slot is free (0), being filled (1) or
// holds a path (2); a signal handler reads only slots that hold a path.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][kPathBytes];

int ListTemporary(const fs::path& path) {
    const std::string text = path.string();
    if (text.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (slotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(slotPath[i], text.c_str(), text.size() + 1);
            slotState[i].store(2);
            return i;
        }
    }
    return -1;  // more saves at once than slots: the signal handler then misses this one
}

void UnlistTemporary(int slot) {
    if (slot >= 0) slotState[slot].store(0);
}

}  // namespace

fs::path LinkTarget(const fs::path& name) {
    fs::path path = name;
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(path, ec); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

namespace {

// ".NAME.XXXXXXXX.part" beside the target, made here so that no other file of that name can exist.
fs::path MakeTemporaryBeside(const fs::path& target) {
    std::random_device random;
    int lastError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", unsigned(random()));
        const fs::path name = target.parent_path() / ("." + target.filename().string() + suffix);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        lastError = errno;
        if (lastError != EEXIST) break;
    }
    throw SaveError(std::string("cannot make a temporary file in its folder: ") + std::strerror(lastError));
}

}  // namespace

void SaveSteps::Write(const fs::path& temporary, std::string_view bytes) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw SaveError(std::string("cannot write the temporary file: ") + std::strerror(errno));
}

void SaveSteps::Sync(const fs::path& temporary) {
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw SaveError(std::string("cannot flush the temporary file to the disk: ") + std::strerror(error));
    }
    ::close(fd);
}

void SaveSteps::Rename(const fs::path& temporary, const fs::path& target) {
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) throw SaveError("cannot rename the temporary file to its name: " + ec.message());
    // The rename itself survives a power cut once the folder is flushed too; a folder that cannot be
    // opened for that still holds the new file.
    const int fd = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

SaveSteps& RealSaveSteps() {
    static SaveSteps steps;
    return steps;
}

AtomicSave::AtomicSave(const fs::path& target, SaveSteps& steps)
    : steps_(steps), target_(LinkTarget(target)), temporary_(MakeTemporaryBeside(target_)) {
    slot_ = ListTemporary(temporary_);
}

AtomicSave::~AtomicSave() { Discard(); }

void AtomicSave::Discard() {
    if (temporary_.empty()) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
    UnlistTemporary(slot_);
    temporary_.clear();
}

void AtomicSave::Commit() {
    try {
        steps_.Sync(temporary_);
        std::error_code ec;
        const fs::file_status old = fs::status(target_, ec);
        if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
        steps_.Rename(temporary_, target_);
    } catch (...) {
        Discard();
        throw;
    }
    UnlistTemporary(slot_);
    temporary_.clear();
}

void SaveWholeFile(const fs::path& target, std::string_view bytes, SaveSteps& steps) {
    AtomicSave save(target, steps);
    steps.Write(save.TemporaryPath(), bytes);
    save.Commit();
}

void RemoveTemporariesNow() {
    for (int i = 0; i < kSlots; ++i) {
        if (slotState[i].load() == 2) ::unlink(slotPath[i]);
    }
}

}  // namespace qvf::files
