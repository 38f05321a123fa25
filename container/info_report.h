// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The info report: the plain-text description of a QVF header that qvfinfo shows, qvfsplit stores and
// qvfshow's info window shows. Every line, the last one included, ends with CR LF.

#include <cstdint>
#include <filesystem>
#include <string>

#include "container/qvf_header.h"

namespace qvf {

inline constexpr const char* kReportFileNotFound = "file not found.";
inline constexpr const char* kReportNoQvfFile = "Error. no QVF file.";

// The report for the named file, "file not found." or "Error. no QVF file.". Throws ReadError when the
// file is too short for its header or section infos.
std::string BuildQvfInfoText(const std::filesystem::path& fileName);

// The report from an already read header (fileName supplies only the name shown on the first line).
std::string BuildQvfInfoText(const std::filesystem::path& fileName, const TQvfInfo& info, uint32_t fileSize);

// "%d:%2.2d:%2.2d" of hours, minutes and seconds.
std::string FormatTotalTime(int32_t totalSeconds);

// An unsigned number with digit groups of three, separated by the locale's thousands separator, or ','
// where the locale has none.
std::string FormatGrouped(uint32_t value);

}  // namespace qvf
