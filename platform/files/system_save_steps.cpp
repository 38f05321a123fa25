// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/files/system_save_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace qvf::files {

namespace fs = std::filesystem;

namespace {

// The temporaries of saves in progress, for RemoveTemporariesNow. A slot is free (0), being filled (1) or
// holds a path (2); a signal handler reads only slots that hold a path.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
std::atomic<int> slotState[kSlots];
char slotPath[kSlots][kPathBytes];

}  // namespace

bool SystemSaveSteps::CreateNew(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    throw SaveError(std::string("cannot make a temporary file in its folder: ") + std::strerror(errno));
}

void SystemSaveSteps::Write(const fs::path& temporary, std::string_view bytes) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw SaveError(std::string("cannot write the temporary file: ") + std::strerror(errno));
}

void SystemSaveSteps::Sync(const fs::path& temporary) {
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw SaveError(std::string("cannot flush the temporary file to the disk: ") + std::strerror(error));
    }
    ::close(fd);
}

void SystemSaveSteps::Rename(const fs::path& temporary, const fs::path& target) {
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

int SystemSaveSteps::Remember(const fs::path& temporary) {
    const std::string text = temporary.string();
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

void SystemSaveSteps::Forget(int token) {
    if (token >= 0 && token < kSlots) slotState[token].store(0);
}

SaveSteps& RealSaveSteps() {
    static SystemSaveSteps steps;
    return steps;
}

void RemoveTemporariesNow() {
    for (int i = 0; i < kSlots; ++i) {
        if (slotState[i].load() == 2) ::unlink(slotPath[i]);
    }
}

}  // namespace qvf::files
