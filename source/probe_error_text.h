// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The probe's error texts: a prefix naming the failing step followed directly by the failing code as exactly
// 8 upper-case hexadecimal digits of its 32-bit two's-complement value, then, where the probe can say it,
// ": " and what is wrong in words.

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvf::source {

inline constexpr const char* kErrorCreateProbe = "Error CoCreateInstance CLSID_MediaDet $";
inline constexpr const char* kErrorOpenFile = "Error pMediaDet.put_Filename $";
inline constexpr const char* kErrorSelectVideoStream = "Error SelectVideoStream $";
inline constexpr const char* kErrorReadVideoInfo = "Error GetPosterFrameInfo $";
inline constexpr const char* kErrorEnterGrabMode = "Error pMediaDet.EnterBitmapGrabMode $";
inline constexpr const char* kErrorFrameSize = "Error pMediaDet.GetBitmapBits(nil) $";
inline constexpr const char* kErrorFetchFrame = "Error pMediaDet.GetBitmapBits(Buffer) $";

// Codes of our own, used where no library call failed.
inline constexpr uint32_t kCodeInvalidMediaType = 0x80040200;  // no video stream, or one we cannot describe
inline constexpr uint32_t kCodeUnexpected = 0x8000FFFF;        // a grab before a successful open
inline constexpr uint32_t kCodeInvalidArgument = 0x80070057;   // a picture of the wrong size
inline constexpr uint32_t kCodeOutOfMemory = 0x8007000E;       // a picture larger than we accept
inline constexpr uint32_t kCodeCancelled = 0x80004004;         // the user cancelled the open's reading
inline constexpr uint32_t kCodeFileShrank = 0x80070026;        // the file became shorter while it was read

inline std::string ProbeErrorText(const char* prefix, uint32_t code) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(code));
    return std::string(prefix) + digits;
}

// A library's negative error number as its 32-bit two's-complement value.
inline std::string ProbeErrorText(const char* prefix, int32_t errorNumber) {
    return ProbeErrorText(prefix, static_cast<uint32_t>(errorNumber));
}

inline std::string ProbeErrorText(const char* prefix, uint32_t code, const std::string& words) {
    return ProbeErrorText(prefix, code) + ": " + words;
}

}  // namespace qvf::source
