#pragma once
// A small median-cut colour reducer over RGB555 colours: splits the box of colours with the widest channel
// range at its median until there are as many boxes as wanted, and gives each box the mean of its colours.

#include <cstdint>
#include <vector>

namespace qvf {

struct ColourCount {
    uint16_t Colour;  // RGB555: red bits 0-4, green 5-9, blue 10-14
    uint32_t Count;
};

struct ReducedPalette {
    std::vector<uint16_t> Colours;      // at most maxColours entries
    std::vector<uint8_t> IndexOf;       // 32768 entries: the palette slot of every input colour
};

ReducedPalette MedianCut(std::vector<ColourCount> colours, uint32_t maxColours);

}  // namespace qvf
