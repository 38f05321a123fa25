// SPDX-License-Identifier: GPL-2.0-or-later
#include "container/read_error.h"

#include "container/path_text.h"

namespace qvf {

namespace {
std::string Compose(const std::filesystem::path& file, uint64_t offset, const std::string& what) {
    // For example, "movie.qvf: cannot seek (at byte offset 512)". An empty path gives the bare
    // text with no offset.
    return file.empty() ? what : PathText(file) + ": " + what + " (at byte offset " + std::to_string(offset) + ")";
}
}  // namespace

ReadError::ReadError(std::filesystem::path file, uint64_t offset, const std::string& what)
    : std::runtime_error(Compose(file, offset, what)), file_(std::move(file)), offset_(offset), problem_(what) {}

}  // namespace qvf
