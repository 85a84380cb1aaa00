#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace kestrove::platform {

// Lower-cases ASCII letters only: names of desktops, executables and app ids are ASCII, and the
// locale must not change how they compare.
inline std::string asciiLowercase(std::string text) {
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace kestrove::platform
