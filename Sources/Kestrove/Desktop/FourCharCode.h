#pragma once

#include <cstdint>
#include <string_view>

namespace kestrove {

// Packs a short text big-endian into 32 bits, one byte after another: "KVLK" is 0x4B564C4B.
constexpr uint32_t fourCharCode(std::string_view text) {
    uint32_t code = 0;
    for (char c : text)
        code = (code << 8) + static_cast<unsigned char>(c);
    return code;
}

} // namespace kestrove
