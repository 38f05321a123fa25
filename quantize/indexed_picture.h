// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An 8-bit picture: one colour-table index per pixel, rows top to bottom without padding, and a colour
// table of 256 entries. ColourCount is the number of table entries the picture declares.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvf {

struct Rgb {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct IndexedPicture {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Indices;  // Width * Height
    std::array<Rgb, 256> ColourTable{};
    uint32_t ColourCount = 256;

    IndexedPicture() = default;
    IndexedPicture(uint32_t width, uint32_t height) : Width(width), Height(height), Indices(size_t(width) * height, 0) {}
    uint8_t* Row(uint32_t y) { return Indices.data() + size_t(y) * Width; }
    const uint8_t* Row(uint32_t y) const { return Indices.data() + size_t(y) * Width; }
};

}  // namespace qvf
